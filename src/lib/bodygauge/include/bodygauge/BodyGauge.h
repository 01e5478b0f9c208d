#pragma once

#include "bodygauge/AnthropoTypes.h"

#include "korpo/InteractionControlPoint.h"

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}
namespace morva {
class IntermediateTargetsInterface;
namespace korpo {
class HumanBodyModel;
class LandmarkTarget;
} // namespace korpo
} // namespace morva

namespace morva::anthropometricmodel {

class AbstractAnthropoComponent;
class AbstractAnthropoComponentNode;
class AnthropoBodyDimension;
class AnthropoBodySection;
class AnthropoBodySegment;

/// The scalable anthropometric model: a registry of named body sections and segments arranged in
/// a tree, and of named body dimensions measured on them; its model file; and the hand-over of
/// the control points that its targets give to the kriging parameters object.
///
/// Copies share the components, the dimensions and the kriging parameters object. The registry
/// logs nothing: every failure is a std::runtime_error. One thread at a time.
class BodyGauge
{
public:
    BodyGauge();
    BodyGauge(korpo::HumanBodyModel* model, std::shared_ptr<IntermediateTargetsInterface> krigingInterface);
    explicit BodyGauge(std::shared_ptr<IntermediateTargetsInterface> krigingInterface);

    // ---- registry
    /// A new empty component of that kind under a name not yet used by that kind's map
    /// (sections and segments share one); a name in use is refused with std::runtime_error.
    void newAnthropoComponent(const AnthropoComponentType& kind, const std::string& name);
    /// Removes a component (detached from its dimensions, parent and children first; with
    /// `recursive` its whole subtree goes too, else its children become roots) or a dimension
    /// (detached from the components it weights). Unknown names do nothing.
    void deleteAnthropoComponent(const AnthropoComponentType& kind, const std::string& name, const bool& recursive);
    void renameAnthropoComponent(const AnthropoComponentType& kind, const std::string& oldName,
                                 const std::string& newName);
    AbstractAnthropoComponentNode* getAnthropoComponent(const std::string& name);
    const AbstractAnthropoComponentNode* getAnthropoComponent(const std::string& name) const;
    AnthropoBodySection* getAnthropoBodySection(const std::string& name);
    const AnthropoBodySection* getAnthropoBodySection(const std::string& name) const;
    AnthropoBodySegment* getAnthropoBodySegment(const std::string& name);
    const AnthropoBodySegment* getAnthropoBodySegment(const std::string& name) const;
    AnthropoBodyDimension* getAnthropoBodyDimension(const std::string& name);
    const AnthropoBodyDimension* getAnthropoBodyDimension(const std::string& name) const;
    bool hasAnthropoComponent(const std::string& name) const { return m_components.count(name) != 0; }
    bool hasAnthropoBodySection(const std::string& name) const { return m_sectionNames.count(name) != 0; }
    bool hasAnthropoBodySegment(const std::string& name) const { return m_segmentNames.count(name) != 0; }
    bool hasAnthropoBodyDimension(const std::string& name) const { return m_dimensions.count(name) != 0; }
    bool isDefined() const { return !m_segmentNames.empty() || !m_sectionNames.empty(); }
    const std::set<std::string>& listAnthropoBodySegment() const { return m_segmentNames; }
    const std::set<std::string>& listAnthropoBodySection() const { return m_sectionNames; }
    std::set<std::string> listAnthropoBodyDimension() const;
    std::list<std::string> listComponents() const;
    std::set<std::string> getRootComponentName() const;
    void clearBodyGauge();
    void setTargetHeight(const double& height) { m_targetHeight = height; }
    const double& getTargetHeight() const { return m_targetHeight; }

    // ---- model file
    /// Replaces the registry by a model file's content, then `check`.
    void read(const std::string& file);
    /// Writes the registry as a model file (root "morva-anthropometricModel", version 1.1.0),
    /// complete or not at all.
    void write(const std::string& file) const;
    /// Replaces the registry by the "anthropometricModel" element under `element`; no `check`.
    void parseXml(const tinyxml2::XMLElement* element, BodyGauge& model);
    /// Appends the registry's "anthropometricModel" element.
    void serialize(tinyxml2::XMLElement* element) const;
    /// Over-constrained components, and with a body model, components that do not fit it:
    /// the registry is cleared and the report thrown.
    void check();

    // ---- body model, targets and control points
    void setModel(korpo::HumanBodyModel* model);
    korpo::HumanBodyModel* getModel() const { return m_model; }
    void resetModel();
    void setKrigingInterface(std::shared_ptr<IntermediateTargetsInterface> krigingInterface);
    std::shared_ptr<IntermediateTargetsInterface> getKrigingInterface() const { return m_krigingInterface; }
    void setGlobalNugget(double nugget) { m_globalNugget = nugget; }
    double getGlobalNugget() const { return m_globalNugget; }
    void setScalingRelative(const bool& relative);
    void clearTargetsValue();
    /// Hands landmark targets to the segments that use them or to the free landmarks; returns
    /// the names of targets the body model has no landmark for. Needs a body model.
    std::list<std::string> setLandmarksTarget(const std::list<korpo::LandmarkTarget>& targets);
    /// What spreading one stature target did.
    struct StatureSpread
    {
        std::string dimension;
        double measured = 0.0;  ///< the stature now
        double target = 0.0;    ///< its target, absolute
        double predicted = 0.0; ///< the stature the segments' targets give
        /// Length dimensions given a target, with their factor.
        std::vector<std::pair<std::string, double>> scaled;
        /// Weighted segments left to their own targets (or without a length dimension).
        std::vector<std::string> kept;
        /// Why the target could not be spread; empty when it was.
        std::string failure;
    };
    /// Hands the target of every stature dimension to the length dimensions of the segments it
    /// weights that have no target of their own (nor landmark targets): each such length is
    /// scaled by 1 + weight·t, one t for all, solved so that the stature between the segments
    /// that carry the stature's two landmarks reaches the target. A stature that cannot be spread
    /// loses its target and gives no lengths; its record says why. Call once, after the targets
    /// are handed over: the lengths it sets are targets like any other. Needs a body model.
    std::vector<StatureSpread> spreadStatureTargets();
    /// Hands the control points to the kriging parameters object when sources or targets changed
    /// since the last hand-over. Needs a body model.
    void updateControlPoints();
    void getControlPoints(std::vector<Eigen::Vector3d>& source, std::vector<Eigen::Vector3d>& target,
                          unsigned kindMask);
    const korpo::InteractionControlPoint& getControlPointsSource() const { return m_controlPointsSource; }
    const korpo::InteractionControlPoint& getControlPointsTarget() const { return m_controlPointsTarget; }
    const std::map<std::string, Eigen::Vector3d>& getFreeLandmarksSource() const { return m_freeLandmarksSource; }
    const std::map<std::string, Landmarkconstraint>& getFreeLandmarksTargets() const { return m_freeLandmarksTargets; }
    const std::map<std::string, Landmarkconstraint>& getSegmentLandmarksTargets() const
    {
        return m_segmentLandmarksTargets;
    }

private:
    std::shared_ptr<AbstractAnthropoComponent> addAnthropoComponent(const std::string& typeName,
                                                                    const std::string& name);
    static bool isSegmentDimensionType(const AnthropoDimensionType& type);
    void checkDimensions();
    struct GatheredPair;
    /// The components' source and target control points, each weighted component once and
    /// coincident sources of one association merged (see the source file).
    std::vector<GatheredPair> gatheredPairs(korpo::HumanBodyModel* model, unsigned kindMask) const;
    void gatherControlPoints(unsigned kindMask);
    void spreadStature(AnthropoBodyDimension& stature, StatureSpread& spread);
    void gatherTargetControlPoints(unsigned kindMask);
    korpo::HumanBodyModel& requireModel(const char* operation) const;
    /// Weighted components of every dimension, dimensions and components in name order.
    template <class F>
    void forEachWeighted(F f) const;

    korpo::HumanBodyModel* m_model = nullptr;
    std::set<std::string> m_segmentNames;
    std::set<std::string> m_sectionNames;
    std::map<std::string, std::shared_ptr<AbstractAnthropoComponentNode>> m_components;
    std::map<std::string, std::shared_ptr<AnthropoBodyDimension>> m_dimensions;
    mutable std::set<std::string> m_rootNames;
    double m_targetHeight = 0.0;
    std::shared_ptr<IntermediateTargetsInterface> m_krigingInterface;
    std::map<std::string, Eigen::Vector3d> m_freeLandmarksSource;
    std::map<std::string, Landmarkconstraint> m_freeLandmarksTargets;
    std::map<std::string, Landmarkconstraint> m_segmentLandmarksTargets;
    double m_globalNugget = 0.0;
    korpo::InteractionControlPoint m_controlPointsSource;
    korpo::InteractionControlPoint m_controlPointsTarget;
    ModificationStamp m_lastSourceMTime = noStamp;
    ModificationStamp m_lastTargetMTime = noStamp;
};

} // namespace morva::anthropometricmodel
