/*
 * Keeps body components in a tree and computes each of them on demand, once for the source body
 * and once for the target. The placement setters lower the computed flag of a node and its
 * subtree; the getters then go through compute or computeTarget, which do the work when the flag
 * is down. The source comes first, because a node without landmark targets gets its target by
 * transforming its source coordinates under its parent's target transformation. Modification
 * stamps move with the flags.
 */
#include "bodygauge/AbstractAnthropoComponentNode.h"

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/BodyGauge.h"
#include "bodygauge/XmlText.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morva::anthropometricmodel {

namespace {

// A set of pointers iterates in address order, which can differ from run to run. Sorting by name
// gives saved files and summed factors a repeatable order; items with equal names may come out
// either way round.
template <class T>
std::vector<T*> byName(const std::set<T*>& items)
{
    std::vector<T*> out(items.begin(), items.end());
    std::sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->name() < b->name(); });
    return out;
}

} // namespace

// The arguments are skin, then bone, the reverse of the initializers: a section passes (1.0, 0.0)
// and starts with full skin use and no bone use.
AbstractAnthropoComponentNode::AbstractAnthropoComponentNode(double usedSkin, double usedBone)
    : m_usedBone(usedBone), m_usedSkin(usedSkin)
{
}

// ---- XML ------------------------------------------------------------------------------------

void AbstractAnthropoComponentNode::parseXml(const tinyxml2::XMLElement* element, BodyGauge& model)
{
    // The base reads the name first, since the error texts below quote it.
    AbstractAnthropoComponent::parseXml(element, model);
    if (const tinyxml2::XMLElement* e = element->FirstChildElement("controlParameters")) {
        // Goes through the setter so that a value outside 0 to 1 in the file is refused; a missing
        // attribute keeps the current value.
        if (const char* text = e->Attribute("used_bone"))
            setControlPointParameter(USED_BONE, xml::parseNumber(text, "Bone use (used_bone) of " + m_name, e));
        if (const char* text = e->Attribute("used_skin"))
            setControlPointParameter(USED_SKIN, xml::parseNumber(text, "Skin use (used_skin) of " + m_name, e));
    }
    // The mere presence of this element makes the node defined from its parent. A missing
    // cp_defined leaves its flag unchanged.
    if (const tinyxml2::XMLElement* e = element->FirstChildElement("parentPosition")) {
        m_position = xml::parseNumber(e->GetText() ? e->GetText() : "", "Position on the parent of " + m_name, e);
        e->QueryBoolAttribute("cp_defined", &m_controlPointOnParent);
        m_definedFromParent = true;
    }
    if (const tinyxml2::XMLElement* e = element->FirstChildElement("centerPosition"))
        e->QueryBoolAttribute("onParent", &m_centerOnParent);
    // The fields above are written directly, so this one call marks the node and its subtree stale
    // for all of them.
    setComputed(false);
}

void AbstractAnthropoComponentNode::serializeXml(tinyxml2::XMLElement* element) const
{
    AbstractAnthropoComponent::serializeXml(element);
    tinyxml2::XMLElement* parameters = element->InsertNewChildElement("controlParameters");
    parameters->SetAttribute("used_bone", m_usedBone);
    parameters->SetAttribute("used_skin", m_usedSkin);
    // Written only for a node defined from its parent, because the reader takes the element itself
    // as that flag.
    if (m_definedFromParent) {
        tinyxml2::XMLElement* e =
            xml::appendText(element, "parentPosition", xml::fixed3(m_position, "Position on the parent of " + m_name));
        e->SetAttribute("cp_defined", m_controlPointOnParent);
    }
    if (m_centerOnParent)
        element->InsertNewChildElement("centerPosition")->SetAttribute("onParent", true);
}

// Links components that the model already holds, looked up by name, following the nesting of the
// node elements. The parent name "none" marks a root. A node that hangs under another parent is
// first taken out of that parent's children, so that it is not listed twice.
void AbstractAnthropoComponentNode::parseXmlNode(const tinyxml2::XMLElement* element, BodyGauge& model,
                                                 const std::string& parentName)
{
    AbstractAnthropoComponentNode* parent = parentName == "none" ? nullptr : model.getAnthropoComponent(parentName);
    if (m_parent && m_parent != parent)
        m_parent->removeChild(this);
    m_parent = parent;
    for (const tinyxml2::XMLElement* e = element->FirstChildElement("node"); e; e = e->NextSiblingElement("node")) {
        const std::string childName = xml::childText(e, "name");
        AbstractAnthropoComponentNode* child = model.getAnthropoComponent(childName);
        // m_parent is set before the loop, so this walk covers the whole path to the root. If A
        // holds B and B lists A, the walk from B meets A and throws. Without it, recursions over
        // the children such as setComputed would not end.
        if (isSelfOrAncestor(child))
            throw std::runtime_error("The anthropometric component tree holds a cycle: " + childName +
                                     " is placed under " + m_name + ", one of its own descendants");
        m_children.insert(child);
        child->parseXmlNode(e, model, m_name);
    }
}

// The parent is not written: the nesting gives it, and the reader passes each node's name down to
// its children.
void AbstractAnthropoComponentNode::serializeXmlNode(tinyxml2::XMLElement* element) const
{
    tinyxml2::XMLElement* node = element->InsertNewChildElement("node");
    xml::appendText(node, "name", m_name);
    for (const AbstractAnthropoComponentNode* child : sortedChildren())
        child->serializeXmlNode(node);
}

// ---- tree -----------------------------------------------------------------------------------

bool AbstractAnthropoComponentNode::isSelfOrAncestor(const AbstractAnthropoComponentNode* node) const
{
    // The walk is bounded: every link made through setParent or the reader keeps the tree acyclic.
    for (const AbstractAnthropoComponentNode* n = this; n; n = n->m_parent)
        if (n == node)
            return true;
    return false;
}

void AbstractAnthropoComponentNode::setParent(AbstractAnthropoComponentNode* parent)
{
    // Tested before any link changes, so a throw leaves the tree as it was. With A above B above
    // C, making C the parent of A walks C, B, A and is refused. A null parent passes and turns the
    // node into a root.
    if (parent && parent->isSelfOrAncestor(this))
        throw std::runtime_error("Component " + parent->name() + " cannot become the parent of " + m_name +
                                 ": the tree would hold a cycle");
    // Leaving the former parent's children keeps it from pointing at a node it no longer owns
    // (the node may be deleted later).
    if (m_parent && m_parent != parent)
        m_parent->removeChild(this);
    m_parent = parent;
    if (parent)
        parent->addChild(this);
    setComputed(false);
}

void AbstractAnthropoComponentNode::removeParent()
{
    // A root returns early and keeps its computed results.
    if (!m_parent)
        return;
    m_parent->removeChild(this);
    m_parent = nullptr;
    setComputed(false);
}

std::vector<AbstractAnthropoComponentNode*> AbstractAnthropoComponentNode::sortedChildren() const
{
    return byName(m_children);
}

// The section scaling adds up factors in this order, so its floating-point sums do not depend on
// addresses.
std::vector<AnthropoBodyDimension*> AbstractAnthropoComponentNode::sortedDimensions() const
{
    return byName(m_dimensions);
}

// Depth first, with each child ahead of its own descendants and this node left out: a root with
// children B and C, where B holds D, gives B, D, C.
std::list<std::string> AbstractAnthropoComponentNode::getRecursiveChildrenList() const
{
    std::list<std::string> out;
    for (const AbstractAnthropoComponentNode* child : sortedChildren()) {
        out.push_back(child->name());
        out.splice(out.end(), child->getRecursiveChildrenList());
    }
    return out;
}

// ---- placement ------------------------------------------------------------------------------

void AbstractAnthropoComponentNode::setPosition(const double& position)
{
    m_position = position;
    setComputed(false);
}

void AbstractAnthropoComponentNode::setIsDefinedFromParent(const bool& value)
{
    // Types other than a segment are ignored here; a section keeps the value its constructor set.
    if (type() != SEGMENT || value == m_definedFromParent)
        return;
    m_definedFromParent = value;
    // Clearing the control-point flag as well keeps the rule that a control point on the parent
    // implies a node defined from the parent. setControlPointOnParent keeps the same rule from its
    // side.
    if (!value) {
        m_position = 0.0;
        m_controlPointOnParent = false;
    }
    setComputed(false);
}

void AbstractAnthropoComponentNode::setCenterOnParent(const bool& value)
{
    m_centerOnParent = value;
    setComputed(false);
}

void AbstractAnthropoComponentNode::setControlPointOnParent(const bool& value)
{
    if (value == m_controlPointOnParent)
        return;
    m_controlPointOnParent = value;
    if (value)
        m_definedFromParent = true;
    setComputed(false);
}

// ---- control-point parameters ---------------------------------------------------------------

const double& AbstractAnthropoComponentNode::getControlPointParameter(const AnthropoComponentParam& param) const
{
    // Any parameter other than USED_BONE reads the skin value, whereas the setter ignores a
    // parameter it does not know.
    return param == USED_BONE ? m_usedBone : m_usedSkin;
}

void AbstractAnthropoComponentNode::setControlPointParameter(const AnthropoComponentParam& param, const double& value)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(value >= 0.0 && value <= 1.0))
        throw std::runtime_error("Control point parameters must between 0.0 and 1.0");
    double* field = param == USED_BONE ? &m_usedBone : param == USED_SKIN ? &m_usedSkin : nullptr;
    if (!field || *field == value)
        return;
    *field = value;
    // Both computed flags stay as they are, so the stored coordinates are kept; the new source
    // stamp and the cleared target stamp carry the change.
    m_sourceMTime = nextModificationStamp();
    m_targetMTime = noStamp;
}

// ---- dimensions and targets -----------------------------------------------------------------

void AbstractAnthropoComponentNode::setAnthropoBodyDimension(AnthropoBodyDimension* dimension)
{
    // The source coordinates do not depend on the dimensions, so only the target goes stale.
    m_dimensions.insert(dimension);
    setTargetComputed(false);
}

void AbstractAnthropoComponentNode::removeAnthropoBodyDimension(const std::string& name)
{
    for (auto it = m_dimensions.begin(); it != m_dimensions.end(); ++it)
        if ((*it)->name() == name) {
            // The erased iterator must not be advanced, hence the return right after the update.
            m_dimensions.erase(it);
            setTargetComputed(false);
            return;
        }
}

void AbstractAnthropoComponentNode::clearLandmarksTarget()
{
    // The order matters: while landmark targets remain, setTargetComputed(false) would keep a
    // target already computed from them.
    m_landmarksTarget.clear();
    setTargetComputed(false);
}

void AbstractAnthropoComponentNode::resetComponent()
{
    setTargetComputed(false);
    setComputed(false);
}

// ---- computation ----------------------------------------------------------------------------

void AbstractAnthropoComponentNode::requireModel(const korpo::HumanBodyModel* model) const
{
    if (!model)
        throw std::runtime_error("Anthropometric component " + m_name + " cannot be measured without a body model");
}

// This getter and those below return references to members, which a later recomputation
// overwrites; copy the result if it must outlast a change to the node.
const Matrix3X& AbstractAnthropoComponentNode::getComponentCoord(korpo::HumanBodyModel* model)
{
    compute(model);
    return m_coord;
}

const Matrix3X& AbstractAnthropoComponentNode::getComponentControlPoints(korpo::HumanBodyModel* model)
{
    compute(model);
    return m_controlPoints;
}

const Matrix3X& AbstractAnthropoComponentNode::getComponentCoordTarget(korpo::HumanBodyModel* model)
{
    computeTarget(model);
    return m_coordTarget;
}

const Matrix3X& AbstractAnthropoComponentNode::getComponentControlPointsTarget(korpo::HumanBodyModel* model)
{
    computeTarget(model);
    return m_controlPointsTarget;
}

const ComponentTransformation& AbstractAnthropoComponentNode::getTransformationTarget(korpo::HumanBodyModel* model)
{
    computeTarget(model);
    return m_transformationTarget;
}

const Frame& AbstractAnthropoComponentNode::getLocalFrame(korpo::HumanBodyModel* model)
{
    compute(model);
    return m_localFrame;
}

const double* AbstractAnthropoComponentNode::getLocalFrameMatrix(korpo::HumanBodyModel* model)
{
    return getLocalFrame(model).data();
}

// Returns whether the node has valid source results. The model may be null as long as nothing has
// to be computed. doCompute signals success by leaving m_computed raised, which is what the test
// after it reads.
bool AbstractAnthropoComponentNode::compute(korpo::HumanBodyModel* model)
{
    const bool defined = isDefined();
    if (defined && !m_computed) {
        requireModel(model);
        m_coord.resize(3, 0);
        m_controlPoints.resize(3, 0);
        m_localFrame.setIdentity();
        // Not computed already, and its subtree was invalidated when it became so: invalidating
        // again here would drop children computed meanwhile without needing this node.
        doCompute(model);
    }
    if (defined && m_computed)
        return true;
    // An undefined node or a failed computation leaves three-row matrices with no columns and an
    // identity frame, so old results cannot be read by mistake.
    m_coord.resize(3, 0);
    m_controlPoints.resize(3, 0);
    m_localFrame.setIdentity();
    return false;
}

void AbstractAnthropoComponentNode::computeTarget(korpo::HumanBodyModel* model)
{
    compute(model);
    // Without source results there is nothing to transform, so the target stays uncomputed.
    if (!m_computed || m_targetComputed)
        return;
    if (!m_landmarksTarget.empty()) {
        doComputeTarget(model);
    } else {
        // Starts at zero because the section's scaling adds its factors to it.
        Eigen::Vector3d scale = Eigen::Vector3d::Zero();
        doComputeScaleValue(model, scale);
        // This call climbs towards the root, computing ancestors whose target is stale; a root
        // starts from a default transformation.
        const ComponentTransformation parent =
            m_parent ? m_parent->getTransformationTarget(model) : ComponentTransformation();
        m_transformationTarget.setFromParent(parent, scale, m_localFrame);
        m_coordTarget = m_transformationTarget.apply(m_coord);
        m_controlPointsTarget = m_transformationTarget.apply(m_controlPoints);
    }
    setTargetComputed(true);
}

// Lowering the flag goes down the whole subtree and takes the targets with it. Raising it concerns
// this node alone: the source gets a new stamp and the target stamp is cleared until computeTarget
// sets it.
void AbstractAnthropoComponentNode::setComputed(const bool& value)
{
    m_computed = value;
    if (!value)
        for (AbstractAnthropoComponentNode* child : m_children)
            child->setComputed(false);
    if (m_computed) {
        m_sourceMTime = nextModificationStamp();
        m_targetMTime = noStamp;
    } else {
        setTargetComputed(false);
    }
}

void AbstractAnthropoComponentNode::setTargetComputed(const bool& value)
{
    // A node standing on its own landmark targets keeps a target it has computed; one that has
    // none yet must still compute it.
    if (!value && !m_definedFromParent && !m_landmarksTarget.empty() && m_targetComputed) {
        // The invalidation stops at this node: its children build on a target that has not
        // changed, so they are not visited.
        m_targetComputed = true;
    } else {
        m_targetComputed = value;
        if (!value)
            for (AbstractAnthropoComponentNode* child : m_children)
                child->setTargetComputed(false);
    }
    // A kept target gets a new stamp as well, so its stamp can move without its coordinates
    // changing.
    m_targetMTime = m_targetComputed ? nextModificationStamp() : noStamp;
}

} // namespace morva::anthropometricmodel
