#pragma once

#include "bodygauge/AbstractAnthropoComponent.h"
#include "bodygauge/ComponentTransformation.h"

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace morva::anthropometricmodel {

class AnthropoBodyDimension;

/// A node of the component tree (a section or a segment): its place in the tree, its control-point
/// parameters, and its measures and targets, computed lazily and cached under two flags with
/// modification stamps. The registry owns every node; the pointers between nodes and to
/// dimensions are plain links that the registry keeps valid.
class AbstractAnthropoComponentNode : public AbstractAnthropoComponent
{
public:
    /// The first parameter is the initial skin use, the second the initial bone use.
    AbstractAnthropoComponentNode(double usedSkin, double usedBone);

    void parseXml(const tinyxml2::XMLElement* element, BodyGauge& model) override;
    void serializeXml(tinyxml2::XMLElement* element) const override;

    /// Reads the node's place in the tree: its parent ("none" for none) and, recursively, its
    /// children. A tree that would hold a cycle is refused with std::runtime_error.
    virtual void parseXmlNode(const tinyxml2::XMLElement* element, BodyGauge& model, const std::string& parentName);
    virtual void serializeXmlNode(tinyxml2::XMLElement* element) const;
    virtual const Matrix3X& getComponentCoord(korpo::HumanBodyModel* model);
    virtual const Matrix3X& getComponentControlPoints(korpo::HumanBodyModel* model);
    virtual const Matrix3X& getComponentCoordTarget(korpo::HumanBodyModel* model);
    virtual const Matrix3X& getComponentControlPointsTarget(korpo::HumanBodyModel* model);
    virtual double getValue(korpo::HumanBodyModel* model, const AnthropoDimensionType& type) = 0;
    virtual double getValueTarget(korpo::HumanBodyModel* model, const AnthropoDimensionType& type) = 0;
    virtual Frame getPointatPosition(korpo::HumanBodyModel* model, const double& position) = 0;
    virtual const ComponentTransformation& getTransformationTarget(korpo::HumanBodyModel* model);
    virtual bool checkComponentDimensions() const = 0;
    virtual bool setLandmarksTarget(const std::map<std::string, Landmarkconstraint>& targets,
                                    std::set<std::string>& used) = 0;
    virtual void clearLandmarksTarget();
    virtual void resetComponent();

    // ---- tree
    AbstractAnthropoComponentNode* getParent() const { return m_parent; }
    bool hasParent() const { return m_parent != nullptr; }
    /// New parent (null for none). The node leaves its former parent's children, and a parent
    /// that is the node itself or one of its descendants is refused (std::runtime_error).
    void setParent(AbstractAnthropoComponentNode* parent);
    void removeParent();
    void addChild(AbstractAnthropoComponentNode* child) { m_children.insert(child); }
    void removeChild(AbstractAnthropoComponentNode* child) { m_children.erase(child); }
    const std::set<AbstractAnthropoComponentNode*>& getChildren() const { return m_children; }
    std::set<AbstractAnthropoComponentNode*>& getChildren() { return m_children; }
    /// Children in name order (the order of the file and of every walk over them).
    std::vector<AbstractAnthropoComponentNode*> sortedChildren() const;
    std::list<std::string> getRecursiveChildrenList() const;
    /// True when `node` is this node or one of its ancestors.
    bool isSelfOrAncestor(const AbstractAnthropoComponentNode* node) const;

    // ---- placement on the parent
    const double& getPosition() const { return m_position; }
    void setPosition(const double& position);
    const bool& isDefinedFromParent() const { return m_definedFromParent; }
    void setIsDefinedFromParent(const bool& value);
    const bool& centerOnParent() const { return m_centerOnParent; }
    void setCenterOnParent(const bool& value);
    const bool& controlPointOnParent() const { return m_controlPointOnParent; }
    void setControlPointOnParent(const bool& value);

    // ---- control-point parameters
    const double& getControlPointParameter(const AnthropoComponentParam& param) const;
    /// Values outside [0, 1], NaN included, are refused with std::runtime_error.
    void setControlPointParameter(const AnthropoComponentParam& param, const double& value);

    // ---- dimensions
    void setAnthropoBodyDimension(AnthropoBodyDimension* dimension);
    void removeAnthropoBodyDimension(const std::string& name);
    const std::set<AnthropoBodyDimension*>& getAnthropoBodyDimensions() const { return m_dimensions; }
    /// Attached dimensions in name order.
    std::vector<AnthropoBodyDimension*> sortedDimensions() const;

    const std::map<std::string, Eigen::Vector3d>& getLandmarksTarget() const { return m_landmarksTarget; }
    const Frame& getLocalFrame(korpo::HumanBodyModel* model);
    const double* getLocalFrameMatrix(korpo::HumanBodyModel* model);
    ModificationStamp getSourceMTime() const { return m_sourceMTime; }
    ModificationStamp getTargetMTime() const { return m_targetMTime; }
    void resetTarget() { setTargetComputed(false); }
    bool isTargetComputed() const { return m_targetComputed; }

protected:
    const bool& isComputed() const { return m_computed; }
    bool compute(korpo::HumanBodyModel* model);
    void computeTarget(korpo::HumanBodyModel* model);
    void setComputed(const bool& value);
    void setTargetComputed(const bool& value);
    /// Throws a clear error for a missing body model before a computation reads it.
    void requireModel(const korpo::HumanBodyModel* model) const;

    std::set<AnthropoBodyDimension*> m_dimensions;
    bool m_definedFromParent = false;
    Matrix3X m_controlPoints = Matrix3X(3, 0);
    Matrix3X m_coord = Matrix3X(3, 0);
    Matrix3X m_controlPointsTarget = Matrix3X(3, 0);
    Matrix3X m_coordTarget = Matrix3X(3, 0);
    Frame m_localFrame = Frame::Identity();
    double m_position = 0.0;
    bool m_centerOnParent = false;
    bool m_controlPointOnParent = false;
    std::map<std::string, Eigen::Vector3d> m_landmarksTarget;
    ComponentTransformation m_transformationTarget;
    AbstractAnthropoComponentNode* m_parent = nullptr;
    std::set<AbstractAnthropoComponentNode*> m_children;

private:
    virtual void doCompute(korpo::HumanBodyModel* model) = 0;
    virtual void doComputeTarget(korpo::HumanBodyModel* model) = 0;
    virtual bool doComputeScaleValue(korpo::HumanBodyModel* model, Eigen::Vector3d& scale) = 0;

    bool m_computed = false;
    bool m_targetComputed = false;
    ModificationStamp m_sourceMTime = noStamp;
    ModificationStamp m_targetMTime = noStamp;
    double m_usedBone;
    double m_usedSkin;
};

} // namespace morva::anthropometricmodel
