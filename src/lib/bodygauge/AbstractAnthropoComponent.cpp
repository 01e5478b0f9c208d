/*
 * Handles the XML name element that named components share and turns a type word, in any letter
 * case, into its enum value. The overrides in the node and dimension classes call these readers
 * and writers first, then add their own elements.
 */
#include "bodygauge/AbstractAnthropoComponent.h"

#include "bodygauge/XmlText.h"

#include <tinyxml2.h>

#include <stdexcept>

namespace morva::anthropometricmodel {

void AbstractAnthropoComponent::parseXml(const tinyxml2::XMLElement* element, BodyGauge&)
{
    // Without a name child the current name is kept.
    if (element->FirstChildElement("name"))
        m_name = xml::childText(element, "name");
}

void AbstractAnthropoComponent::serializeXml(tinyxml2::XMLElement* element) const
{
    xml::appendText(element, "name", m_name);
}

AnthropoComponentType AbstractAnthropoComponent::AnthropoComponentTypefromString(const std::string& name)
{
    const std::string lower = xml::lowerCase(name);
    if (lower == "section")
        return SECTION;
    if (lower == "segment")
        return SEGMENT;
    if (lower == "dimension")
        return DIMENSION;
    throw std::runtime_error("Unknown dimensions type");
}

} // namespace morva::anthropometricmodel
