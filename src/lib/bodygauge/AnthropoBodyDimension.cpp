/*
 * Ties a body measure to one reference component, on which it is measured, and to weighted
 * components, which its target scales. Each link is held on both sides: the dimension maps nodes
 * to weights, and each node lists its dimensions. A change of type, reference or target resets the
 * weighted nodes, so that they take it up at their next computation. The value -1.0 stands for "no
 * target" and for "no measure".
 */
#include "bodygauge/AnthropoBodyDimension.h"

#include "bodygauge/AbstractAnthropoComponentNode.h"
#include "bodygauge/BodyGauge.h"
#include "bodygauge/XmlText.h"

#include "korpo/AnthropometricDimensionTarget.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morva::anthropometricmodel {

bool AnthropoBodyDimension::isDefined() const
{
    return m_reference && m_reference->isDefined();
}

bool AnthropoBodyDimension::setType(const AnthropoDimensionType& type)
{
    // The new type is stored before the check because the nodes read it back through getType. On
    // refusal the old one returns: a section that has a circumference and a width rejects a third
    // dimension changed to SECTION_DEPTH.
    const AnthropoDimensionType old = m_dimensionType;
    m_dimensionType = type;
    for (const auto& entry : m_components)
        if (!entry.first->checkComponentDimensions()) {
            m_dimensionType = old;
            return false;
        }
    resetWeightedTargets();
    return true;
}

bool AnthropoBodyDimension::setType(const std::string& name)
{
    return setType(AnthropoBodyDimensionTypefromString(name));
}

AnthropoDimensionType AnthropoBodyDimension::AnthropoBodyDimensionTypefromString(const std::string& name)
{
    const std::string lower = xml::lowerCase(name);
    // The index in the name table is cast to the enum, so both must keep the same order.
    for (std::size_t i = 0; i < dimensionTypeNames.size(); ++i)
        if (lower == xml::lowerCase(dimensionTypeNames[i]))
            return static_cast<AnthropoDimensionType>(i);
    throw std::runtime_error("Unknown dimensions type");
}

bool AnthropoBodyDimension::isSegmentType(const AnthropoDimensionType& type)
{
    // rfind from position 0 is a prefix test: any type whose name does not begin with SECTION
    // counts as a segment type. An out-of-range type throws in at().
    return dimensionTypeNames.at(static_cast<std::size_t>(type)).rfind("SECTION", 0) != 0;
}

std::vector<std::pair<AnthropoBodyDimension::Node*, double>> AnthropoBodyDimension::sortedComponents() const
{
    std::vector<std::pair<Node*, double>> out(m_components.begin(), m_components.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first->name() < b.first->name(); });
    return out;
}

bool AnthropoBodyDimension::setAnthropoComponent(Node* node, const double& weight)
{
    // The node is told first so that its check sees this dimension among the others; a refusal
    // takes the link back.
    node->setAnthropoBodyDimension(this);
    if (!node->checkComponentDimensions()) {
        node->removeAnthropoBodyDimension(m_name);
        return false;
    }
    // A node already present gets its weight replaced. Its target was marked stale by
    // setAnthropoBodyDimension above.
    m_components[node] = weight;
    return true;
}

void AnthropoBodyDimension::removeAnthropoComponent(const std::string& name)
{
    for (auto it = m_components.begin(); it != m_components.end(); ++it)
        if (it->first->name() == name) {
            // The node's side is undone before the erase, which makes the iterator unusable.
            it->first->removeAnthropoBodyDimension(m_name);
            m_components.erase(it);
            return;
        }
}

double AnthropoBodyDimension::getScalingWeight(const Node* node) const
{
    // The cast only matches the key type of the map; the node is not changed. The result is -1.0
    // for a node not in the map and also while no target is set.
    const auto it = m_components.find(const_cast<Node*>(node));
    return it != m_components.end() && m_targetValue != -1.0 ? it->second : -1.0;
}

std::string AnthropoBodyDimension::getReferenceAnthropoComponent() const
{
    return m_reference ? m_reference->name() : std::string();
}

bool AnthropoBodyDimension::setReferenceAnthropoComponent(Node* node)
{
    m_reference = node;
    // The reference joins the weighted components with weight 1.0, which replaces a weight it had
    // before.
    if (!setAnthropoComponent(node, 1.0))
        return false;
    resetWeightedTargets();
    return true;
}

void AnthropoBodyDimension::removeReferenceAnthropoComponent()
{
    // The former reference stays among the weighted components with its weight.
    m_reference = nullptr;
    resetWeightedTargets();
}

void AnthropoBodyDimension::setScalingRelative(const bool& relative)
{
    m_scalingRelative = relative;
    // A stored number means a ratio in one mode and a length in the other, so a change of mode
    // drops it.
    setTargetValue(-1.0);
}

double AnthropoBodyDimension::getValue(korpo::HumanBodyModel* model) const
{
    if (!isDefined())
        return -1.0;
    return m_reference->getValue(model, m_dimensionType);
}

// In relative mode the stored ratio multiplies the measured value: 1.1 on a measure of 400 gives
// 440. With no target, the stored -1.0 gives the measured value itself. When the reference is
// undefined the ratio comes back negated, here -1.1, which marks it as unusable.
double AnthropoBodyDimension::getTargetValue(korpo::HumanBodyModel* model) const
{
    if (!m_scalingRelative)
        return m_targetValue;
    if (!isDefined())
        return -std::fabs(m_targetValue);
    return std::fabs(m_targetValue) * m_reference->getValue(model, m_dimensionType);
}

bool AnthropoBodyDimension::setTargetValue(const double& value)
{
    if (!std::isfinite(value))
        throw std::runtime_error("Target of body dimension " + m_name + " must be a finite number");
    m_targetValue = value;
    // Landmark targets take precedence in computeTarget, so a real target must clear them to have
    // effect. The reference is handled separately because a file may name it without listing it as
    // a component.
    if (value != -1.0) {
        if (m_reference)
            m_reference->clearLandmarksTarget();
        for (const auto& entry : m_components)
            entry.first->clearLandmarksTarget();
    }
    resetWeightedTargets();
    return true;
}

bool AnthropoBodyDimension::setTargetValue(const korpo::AnthropometricDimensionTarget& target)
{
    // An unset or non-finite value is not taken and the former target stays, though the nodes are
    // reset in both cases. Unlike the overload above, this one leaves landmark targets in place.
    const double value = m_scalingRelative ? target.getRelativeValue() : target.getAbsoluteValue();
    const bool taken = value != -1.0 && std::isfinite(value);
    if (taken)
        m_targetValue = value;
    resetWeightedTargets();
    return taken;
}

void AnthropoBodyDimension::resetWeightedTargets()
{
    for (const auto& entry : m_components)
        entry.first->resetTarget();
}

// ---- XML ------------------------------------------------------------------------------------

void AnthropoBodyDimension::parseXml(const tinyxml2::XMLElement* element, BodyGauge& model)
{
    AbstractAnthropoComponent::parseXml(element, model);
    if (!element->FirstChildElement("type"))
        throw std::runtime_error("Body dimension " + m_name + " has no type");
    // The type must be known before the components, since it decides whether they have to be
    // segments or sections.
    setType(xml::childText(element, "type"));
    if (const tinyxml2::XMLElement* e = element->FirstChildElement("scaling"))
        e->QueryBoolAttribute("relative", &m_scalingRelative);
    // Without a reference the weighted components are not read either; serializeXml leaves them
    // out in the same case.
    const tinyxml2::XMLElement* reference = element->FirstChildElement("componentReference");
    if (!reference)
        return;
    const bool segmentType = isSegmentType(m_dimensionType);
    // Checks that the name exists with the right kind before the lookup, so the error can name
    // both the dimension and the component.
    auto node = [&](const std::string& name) -> Node* {
        if (segmentType ? !model.hasAnthropoBodySegment(name) : !model.hasAnthropoBodySection(name))
            throw std::runtime_error("[FAILED] Definition of Body dimension: \nFor Body dimension " + m_name +
                                     ": component " + name +
                                     " is not defined or is not of the right type (segment vs section).\n");
        return model.getAnthropoComponent(name);
    };
    const char* referenceName = reference->Attribute("name");
    m_reference = node(referenceName ? referenceName : "");
    for (const tinyxml2::XMLElement* e = element->FirstChildElement("component"); e;
         e = e->NextSiblingElement("component")) {
        if (!e->FirstChildElement("name") || !e->FirstChildElement("weight"))
            throw std::runtime_error("Body dimension " + m_name + ": a component needs a name and a weight");
        Node* weighted = node(xml::childText(e, "name"));
        const double weight = xml::parseNumber(xml::childText(e, "weight"),
                                               "Weight of " + weighted->name() + " in body dimension " + m_name,
                                               e->FirstChildElement("weight"));
        // Both sides of the link are filled in here, as setAnthropoComponent does for a change
        // made by a caller.
        m_components[weighted] = weight;
        weighted->setAnthropoBodyDimension(this);
    }
}

void AnthropoBodyDimension::serializeXml(tinyxml2::XMLElement* element) const
{
    AbstractAnthropoComponent::serializeXml(element);
    xml::appendText(element, "type", xml::lowerCase(dimensionTypeNames.at(m_dimensionType)));
    element->InsertNewChildElement("scaling")->SetAttribute("relative", m_scalingRelative);
    if (!m_reference)
        return;
    element->InsertNewChildElement("componentReference")->SetAttribute("name", m_reference->name().c_str());
    // Sorted by name, so that saving the same model again gives the same order.
    for (const auto& entry : sortedComponents()) {
        tinyxml2::XMLElement* e = element->InsertNewChildElement("component");
        xml::appendText(e, "name", entry.first->name());
        xml::appendText(e, "weight",
                        xml::fixed3(entry.second, "Weight of " + entry.first->name() + " in body dimension " + m_name));
    }
}

} // namespace morva::anthropometricmodel
