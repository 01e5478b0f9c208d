#pragma once

#include "korpo/HumanBodyModel.h"
#include "korpo/IdPositions.h"
#include "korpo/InteractionControlPoint.h"
#include "korpo/Nodes.h"

#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class vtkKdTreePointLocator;
class vtkPolyData;
class vtkUnstructuredGrid;

namespace morva {

class KrigingMorvaInterface;

/// One piece of the model for the final kriging: its part of the skin, the model points given to
/// it, and k-d trees over the source and the target positions of its intermediate control points.
/// Data sets of a piece carry "vtkOriginalPointIds" back to the whole skin, the whole mesh or the
/// intermediate index; the whole-model record has no such arrays (its indices are those).
struct KrigingDomain
{
    vtkSmartPointer<vtkPolyData> skinPart;
    vtkSmartPointer<vtkUnstructuredGrid> meshPart;
    vtkSmartPointer<vtkKdTreePointLocator> sourceLocator;
    vtkSmartPointer<vtkKdTreePointLocator> targetLocator;
};

/// Parameters and state of the kriging of a body model through intermediate skin and bone targets.
///
/// The constructors, setters and control-point operations are header code, so that libraries that
/// only configure an object (the anthropometric model, the scripting module) need korpo and VTK's
/// core alone. The application steps are compiled into the application library; so are the three
/// kriging holders, which the object creates on first use.
///
/// Each cache is valid while its flag is set (or its pointer is not null) and is rebuilt by the
/// first step that needs it; every setter says what it drops. Double setters that store only a
/// change compare with `!=`, so a NaN always counts as a change.
///
/// No lock: one thread at a time. The reference model is not owned and must outlive every
/// operation that reads it.
class IntermediateTargetsInterface
{
public:
    using Points = std::vector<Eigen::Vector3d>;
    using Sink = std::function<void(const std::string&)>;

    IntermediateTargetsInterface() = default;
    explicit IntermediateTargetsInterface(korpo::HumanBodyModel* model) : m_referenceModel(model) {}
    IntermediateTargetsInterface(const IntermediateTargetsInterface&) = delete;
    IntermediateTargetsInterface& operator=(const IntermediateTargetsInterface&) = delete;

    // ---- reference model and control points -------------------------------------------------

    /// New reference model (null allowed): forgets what was derived from the previous one and
    /// every control point.
    void setRefKORPO(korpo::HumanBodyModel* model)
    {
        m_referenceModel = model;
        m_nidToMeshIndex = korpo::IdPositions();
        m_domains.clear();
        m_meshToIntermediate.clear();
        resetControlPoints();
    }
    korpo::HumanBodyModel* referenceModel() const { return m_referenceModel; }

    /// Replaces every control point. Point i joins the bone lists when its bone association
    /// reaches `useBonesThreshold`, the skin lists when its skin association reaches
    /// `useSkinThreshold` (both, or neither; NaN joins none). Memberships and nuggets come from
    /// the source set; an association or weight list without one value a point gives every point
    /// the set's global value (a NaN global weight counts as 0). Sets of different sizes leave the
    /// object without control points.
    void setControlPoints(const korpo::InteractionControlPoint& source, const korpo::InteractionControlPoint& target)
    {
        resetControlPoints();
        const unsigned count = source.getNbControlPt();
        if (count != target.getNbControlPt())
            return;
        const korpo::FEModel& fem = requireModel("setControlPoints").fem();
        Points sourcePositions, targetPositions;
        source.getCoordControlPoint(fem, sourcePositions);
        target.getCoordControlPoint(fem, targetPositions);
        const std::vector<double>& weights = source.getWeight();
        const bool perPointWeight = weights.size() == count;
        const double globalWeight = std::isnan(source.getGlobalWeight()) ? 0.0 : source.getGlobalWeight();
        for (unsigned i = 0; i < count; ++i) {
            const double weight = perPointWeight ? weights[i] : globalWeight;
            if (association(source.getAssociationBones(), source.getGlobalAssociationBones(), count, i) >=
                m_useBonesThreshold) {
                m_boneSourceCP.push_back(sourcePositions[i]);
                m_boneTargetCP.push_back(targetPositions[i]);
                m_boneWeights.push_back(weight);
            }
            if (association(source.getAssociationSkin(), source.getGlobalAssociationSkin(), count, i) >=
                m_useSkinThreshold) {
                m_skinSourceCP.push_back(sourcePositions[i]);
                m_skinTargetCP.push_back(targetPositions[i]);
                m_skinWeights.push_back(weight);
            }
        }
    }

    /// Replaces only the target positions, selected by the target set's own associations; the
    /// sources, their weights and the kriging set-ups stay. The set must select as many bone and
    /// skin points as the sources hold: otherwise a std::runtime_error says so and the object keeps
    /// no targets.
    void setTargetControlPoints(const korpo::InteractionControlPoint& target)
    {
        resetTargets();
        const korpo::FEModel& fem = requireModel("setTargetControlPoints").fem();
        Points positions;
        target.getCoordControlPoint(fem, positions);
        const unsigned count = static_cast<unsigned>(positions.size());
        Points bones, skin;
        for (unsigned i = 0; i < count; ++i) {
            if (association(target.getAssociationBones(), target.getGlobalAssociationBones(), count, i) >=
                m_useBonesThreshold)
                bones.push_back(positions[i]);
            if (association(target.getAssociationSkin(), target.getGlobalAssociationSkin(), count, i) >=
                m_useSkinThreshold)
                skin.push_back(positions[i]);
        }
        if (bones.size() != m_boneSourceCP.size() || skin.size() != m_skinSourceCP.size())
            throw std::runtime_error("Target control points select " + std::to_string(bones.size()) + " bone and " +
                                     std::to_string(skin.size()) + " skin points where the sources hold " +
                                     std::to_string(m_boneSourceCP.size()) + " and " +
                                     std::to_string(m_skinSourceCP.size()));
        m_boneTargetCP = std::move(bones);
        m_skinTargetCP = std::move(skin);
    }

    bool hasControlPoints() const { return !m_boneSourceCP.empty() || !m_skinSourceCP.empty(); }

    /// Forgets every control point and what was derived from them (set-ups, intermediate points),
    /// then `resetTargets`.
    void resetControlPoints()
    {
        m_intermediateSourcePoints = nullptr;
        m_skinGeodesicReady = m_skinKrigingReady = m_boneKrigingReady = false;
        m_boneWeights.clear();
        m_skinWeights.clear();
        m_boneSourceCP.clear();
        m_skinSourceCP.clear();
        m_boneTargetCP.clear();
        m_skinTargetCP.clear();
        resetTargets();
    }

    /// Drops the intermediate targets (unless locked), the decimation, the nuggets and the target
    /// control points.
    void resetTargets()
    {
        m_skinTargetValid = m_boneTargetValid = m_decimationValid = m_nuggetsValid = false;
        if (!m_lockSkinTarget)
            m_skinTargetNodes.clear();
        if (!m_lockBonesTarget)
            m_boneTargetNodes.clear();
        m_skinTargetCP.clear();
        m_boneTargetCP.clear();
    }

    // ---- setters ------------------------------------------------------------------------------

    bool setDecimationDeviation(double v) { return storeChange(m_decimationDeviation, v, Drop::Decimation); }
    bool setDecimationRadius(double v) { return storeChange(m_decimationRadius, v, Drop::Decimation); }
    bool setNuggetRadius(double v) { return storeChange(m_nuggetRadius, v, Drop::Nuggets); }
    bool setNuggetScaleBones(double v) { return storeChange(m_nuggetScaleBones, v, Drop::Nuggets); }
    bool setNuggetScaleSkin(double v) { return storeChange(m_nuggetScaleSkin, v, Drop::Nuggets); }
    /// Takes the thresholds at the next `setControlPoints` / `setTargetControlPoints`.
    bool setUseBonesThreshold(double v) { return storeChange(m_useBonesThreshold, v, Drop::Nothing); }
    bool setUseSkinThreshold(double v) { return storeChange(m_useSkinThreshold, v, Drop::Nothing); }
    bool setUseIntermediateDomains(bool v) { return storeChange(m_useIntermediateDomains, v, Drop::Decimation); }
    bool setUseGeodesicSkin(bool v) { return storeChange(m_useGeodesicSkin, v, Drop::SkinTarget); }

    /// Only 0 <= v <= 1 is taken (NaN refused); stored even when equal.
    bool setNuggetBoneWeight(double v)
    {
        if (!(v >= 0.0 && v <= 1.0))
            return false;
        m_nuggetBoneWeight = v;
        m_nuggetsValid = false;
        return true;
    }

    /// Fixed bones keep their shape, so they need the bone intermediate target: true switches it on.
    bool setFixBones(bool v)
    {
        if (!storeChange(m_fixBones, v, Drop::Decimation))
            return false;
        if (v)
            m_useIntermediateBones = true;
        m_boneTargetValid = false;
        return true;
    }

    /// The geodesic holder receives the precision before each of its solves.
    bool setGeoDistancePrecision(double v)
    {
        return storeChange(m_geoDistancePrecision, v, m_useGeodesicSkin ? Drop::SkinTarget : Drop::Nothing);
    }

    void setSplitBoxOverlap(double v) { m_splitBoxOverlap = v; }
    /// Box systems solved side by side by the application: 0 lets it choose by the threads and
    /// the memory, 1 solves them one after the other. The moved points do not depend on it.
    void setBoxConcurrency(unsigned v) { m_boxConcurrency = v; }
    void setUseDefaultNugget(bool v) { m_useDefaultNugget = v; }
    void setUseIntermediateBones(bool v)
    {
        m_useIntermediateBones = v;
        dropIntermediatePoints();
    }
    void setUseIntermediateSkin(bool v)
    {
        m_useIntermediateSkin = v;
        dropIntermediatePoints();
    }

    // The kernel switches: the surface-distance type of the geodesic skin field, and the drift
    // (needed to reproduce affine fields exactly) and displacement switches of the Euclidean
    // fields. A change re-sets-up the fields concerned and drops their intermediate targets.
    bool setGeoType(int v)
    {
        if (!storeChange(m_geoType, v, m_useGeodesicSkin ? Drop::SkinTarget : Drop::Nothing))
            return false;
        m_skinGeodesicReady = false;
        return true;
    }
    bool setUseDrift(bool v) { return setEuclideanSwitch(m_useDrift, v); }
    bool setInterpolateDisplacement(bool v) { return setEuclideanSwitch(m_interpolateDisplacement, v); }

    // The decimations and the target locks. The grid needs at least one division.
    bool setDecimateByDisplacement(bool v) { return storeChange(m_decimateByDisplacement, v, Drop::Decimation); }
    bool setDecimateHomogeneously(bool v) { return storeChange(m_decimateHomogeneously, v, Drop::Decimation); }
    bool setDecimationGridDivisions(std::uint32_t v)
    {
        return v > 0 && storeChange(m_decimationGridDivisions, v, Drop::Decimation);
    }
    void setLockSkinTarget(bool v) { m_lockSkinTarget = v; }
    void setLockBonesTarget(bool v) { m_lockBonesTarget = v; }

    /// Progress and warning texts; an empty callable is refused (std::invalid_argument).
    void setInfoSink(Sink sink) { m_infoSink = nonEmpty(std::move(sink)); }
    void setWarningSink(Sink sink) { m_warningSink = nonEmpty(std::move(sink)); }

    // ---- parameters and state -----------------------------------------------------------------

    double decimationDeviation() const { return m_decimationDeviation; }
    double decimationRadius() const { return m_decimationRadius; }
    std::uint32_t decimationGridDivisions() const { return m_decimationGridDivisions; }
    double nuggetBoneWeight() const { return m_nuggetBoneWeight; }
    double nuggetRadius() const { return m_nuggetRadius; }
    double nuggetScaleSkin() const { return m_nuggetScaleSkin; }
    double nuggetScaleBones() const { return m_nuggetScaleBones; }
    double geoDistancePrecision() const { return m_geoDistancePrecision; }
    double splitBoxOverlap() const { return m_splitBoxOverlap; }
    unsigned boxConcurrency() const { return m_boxConcurrency; }

    /// How one box system of the last application was solved, in the order of the boxes (of
    /// every domain, in list order).
    struct BoxSolve
    {
        std::size_t controlPoints = 0; ///< after duplicate removal
        std::size_t points = 0;        ///< moved by the box (adopted ones included)
        std::string solver;            ///< as the kriging names it
        int products = 0;              ///< products with the system made by its iterations
        double reciprocalCondition = 0.0;
        double seconds = 0.0; ///< wall time of its set-up, solve and evaluation
    };
    const std::vector<BoxSolve>& lastBoxSolves() const { return m_boxSolves; }
    /// Box systems the last application solved side by side (1: one after the other), in its
    /// last domain.
    unsigned lastBoxConcurrency() const { return m_lastBoxConcurrency; }
    double useBonesThreshold() const { return m_useBonesThreshold; }
    double useSkinThreshold() const { return m_useSkinThreshold; }
    int geoType() const { return m_geoType; }
    bool useDrift() const { return m_useDrift; }
    bool interpolateDisplacement() const { return m_interpolateDisplacement; }
    bool useIntermediateBones() const { return m_useIntermediateBones; }
    bool useIntermediateSkin() const { return m_useIntermediateSkin; }
    bool useIntermediateDomains() const { return m_useIntermediateDomains; }
    bool useGeodesicSkin() const { return m_useGeodesicSkin; }
    bool useDefaultNugget() const { return m_useDefaultNugget; }
    bool fixBones() const { return m_fixBones; }
    bool lockSkinTarget() const { return m_lockSkinTarget; }
    bool lockBonesTarget() const { return m_lockBonesTarget; }
    bool decimateHomogeneously() const { return m_decimateHomogeneously; }
    bool decimateByDisplacement() const { return m_decimateByDisplacement; }

    bool skinGeodesicReady() const { return m_skinGeodesicReady; }
    bool skinKrigingReady() const { return m_skinKrigingReady; }
    bool boneKrigingReady() const { return m_boneKrigingReady; }
    bool skinTargetValid() const { return m_skinTargetValid; }
    bool boneTargetValid() const { return m_boneTargetValid; }
    bool nuggetsValid() const { return m_nuggetsValid; }
    bool decimationValid() const { return m_decimationValid; }

    const Points& boneSourceCP() const { return m_boneSourceCP; }
    const Points& skinSourceCP() const { return m_skinSourceCP; }
    const Points& boneTargetCP() const { return m_boneTargetCP; }
    const Points& skinTargetCP() const { return m_skinTargetCP; }
    const std::vector<double>& boneWeights() const { return m_boneWeights; }
    const std::vector<double>& skinWeights() const { return m_skinWeights; }

    const korpo::Nodes& skinSourceNodes() const { return m_skinSourceNodes; }
    const korpo::Nodes& boneSourceNodes() const { return m_boneSourceNodes; }
    const korpo::Nodes& skinTargetNodes() const { return m_skinTargetNodes; }
    const korpo::Nodes& boneTargetNodes() const { return m_boneTargetNodes; }
    vtkPoints* intermediateSourcePoints() const { return m_intermediateSourcePoints; }
    vtkPoints* intermediateTargetPoints() const { return m_intermediateTargetPoints; }
    const std::vector<unsigned char>& decimated() const { return m_decimated; }
    const std::vector<double>& nuggets() const { return m_nuggets; }
    const std::list<KrigingDomain>& domains() const { return m_domains; }
    const KrigingDomain& wholeModel() const { return m_wholeModel; }
    const std::map<vtkIdType, vtkIdType>& meshToIntermediate() const { return m_meshToIntermediate; }

    // ---- application (compiled into the application library) ---------------------------------

    /// The fewest control points a kriging box is solved with.
    static constexpr unsigned minimumBoxControlPoints = 5;

    /// Moves `output` (the model's nodes, or a copy of them) by the two-stage kriging: intermediate
    /// skin and bone targets, then one kriging of every node from them, per oriented box when the
    /// intermediate control points outnumber `splitThreshold`. A threshold below
    /// `minimumBoxControlPoints` throws std::runtime_error: no box could be solved, and 0 never ends.
    void applyWithIntermediateTargets(korpo::Nodes& output, unsigned splitThreshold, double defaultNugget);
    /// Moves `output` by one Euclidean kriging of all control points, applied to `input`.
    void applyDirect(const korpo::Nodes& input, korpo::Nodes& output);

    void computeNuggets();
    void decimate();
    void buildDomains();
    void buildIntermediatePoints();
    void computeSkinTarget();
    void computeBoneTarget();
    void computeTargetField(bool skin, vtkSmartPointer<vtkPolyData> surface);

private:
    friend struct IntermediateTargetsInterfaceAccess; // the tests' view of the caches
    enum class Drop { Nothing, Nuggets, Decimation, SkinTarget };
    struct Holders;

    static double association(const std::vector<double>& values, double global, unsigned count, unsigned i)
    {
        return values.size() == count ? values[i] : global;
    }

    template <class T>
    bool storeChange(T& field, T value, Drop drop)
    {
        if (!(field != value))
            return false;
        field = value;
        switch (drop) {
        case Drop::Nothing:
            break;
        case Drop::Decimation:
            m_decimationValid = false;
            m_nuggetsValid = false;
            break;
        case Drop::Nuggets:
            m_nuggetsValid = false;
            break;
        case Drop::SkinTarget:
            m_skinTargetValid = false;
            break;
        }
        return true;
    }

    bool setEuclideanSwitch(bool& field, bool value)
    {
        if (!storeChange(field, value, m_useGeodesicSkin ? Drop::Nothing : Drop::SkinTarget))
            return false;
        m_skinKrigingReady = m_boneKrigingReady = false;
        m_boneTargetValid = false;
        return true;
    }

    void dropIntermediatePoints()
    {
        m_intermediateSourcePoints = nullptr;
        m_intermediateTargetPoints = nullptr;
    }

    static Sink nonEmpty(Sink sink)
    {
        if (!sink)
            throw std::invalid_argument("A message sink must be callable");
        return sink;
    }

    korpo::HumanBodyModel& requireModel(const char* operation) const
    {
        if (!m_referenceModel)
            throw std::runtime_error(std::string("IntermediateTargetsInterface::") + operation +
                                     ": no reference body model is set");
        return *m_referenceModel;
    }

    static void printLine(const std::string& text) { std::cout << text << std::endl; }

    // Application-side helpers (compiled with the application).
    Holders& holders();
    KrigingMorvaInterface& skinGeodesicKriging();
    KrigingMorvaInterface& skinKriging();
    KrigingMorvaInterface& boneKriging();
    struct Steps; // the application's inner steps (decimation, nuggets, domains, boxes)

    korpo::HumanBodyModel* m_referenceModel = nullptr;
    // The three kriging holders, made on first use by the application code; a shared pointer so
    // that this header destroys them without their definition.
    std::shared_ptr<Holders> m_holders;
    bool m_skinGeodesicReady = false;
    bool m_skinKrigingReady = false;
    bool m_boneKrigingReady = false;
    int m_geoType = 0;
    bool m_useDrift = false;
    bool m_interpolateDisplacement = true;
    bool m_useIntermediateBones = true;
    bool m_useIntermediateSkin = true;
    bool m_useIntermediateDomains = false;
    korpo::Nodes m_skinSourceNodes;
    korpo::Nodes m_boneSourceNodes;
    korpo::Nodes m_skinTargetNodes;
    korpo::Nodes m_boneTargetNodes;
    bool m_skinTargetValid = false;
    bool m_boneTargetValid = false;
    bool m_nuggetsValid = false;
    bool m_fixBones = false;
    bool m_lockSkinTarget = false;
    bool m_lockBonesTarget = false;
    bool m_decimateHomogeneously = false;
    bool m_decimateByDisplacement = false;
    bool m_decimationValid = false;
    double m_decimationDeviation = 0.15;
    double m_decimationRadius = 30.0;
    std::uint32_t m_decimationGridDivisions = 40;
    vtkSmartPointer<vtkPoints> m_intermediateTargetPoints;
    vtkSmartPointer<vtkPoints> m_intermediateSourcePoints;
    std::vector<unsigned char> m_decimated;
    std::vector<double> m_nuggets;
    bool m_useGeodesicSkin = false;
    bool m_useDefaultNugget = true;
    double m_nuggetBoneWeight = 0.5;
    double m_nuggetRadius = 30.0;
    double m_nuggetScaleSkin = 1.0;
    double m_nuggetScaleBones = 1.0;
    double m_geoDistancePrecision = 50.0;
    double m_splitBoxOverlap = 0.0;
    unsigned m_boxConcurrency = 0;
    unsigned m_lastBoxConcurrency = 1;
    std::vector<BoxSolve> m_boxSolves;
    Points m_boneSourceCP;
    Points m_skinSourceCP;
    Points m_boneTargetCP;
    Points m_skinTargetCP;
    std::vector<double> m_boneWeights;
    std::vector<double> m_skinWeights;
    double m_useBonesThreshold = 0.5;
    double m_useSkinThreshold = 0.5;
    std::list<KrigingDomain> m_domains;
    KrigingDomain m_wholeModel;
    Sink m_infoSink = &IntermediateTargetsInterface::printLine;
    Sink m_warningSink = &IntermediateTargetsInterface::printLine;
    std::map<vtkIdType, vtkIdType> m_meshToIntermediate;
    korpo::IdPositions m_nidToMeshIndex;
};

} // namespace morva
