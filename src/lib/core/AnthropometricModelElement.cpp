/*
 * Holds one child element of the project as compact text, so it does not depend on the lifetime of
 * the document it was read from, and parses that text again to write it back.
 */
#include "core/AnthropometricModelElement.h"

#include <tinyxml2.h>

#include <stdexcept>

namespace morva {

void AnthropometricModelElement::parseXml(const tinyxml2::XMLElement* parent)
{
    m_xml.clear();
    const tinyxml2::XMLElement* e = parent->FirstChildElement("anthropometricModel");
    if (!e)
        return;
    tinyxml2::XMLPrinter printer(nullptr, true);
    e->Accept(&printer);
    m_xml = printer.CStr();
}

void AnthropometricModelElement::serialize(tinyxml2::XMLElement* parent) const
{
    tinyxml2::XMLDocument* doc = parent->GetDocument();
    if (m_xml.empty()) {
        parent->InsertNewChildElement("anthropometricModel");
        return;
    }
    tinyxml2::XMLDocument kept(true, tinyxml2::PRESERVE_WHITESPACE);
    if (kept.Parse(m_xml.c_str(), m_xml.size()) != tinyxml2::XML_SUCCESS || !kept.RootElement())
        throw std::runtime_error("anthropometric model element cannot be written back");
    // A node belongs to the document that made it, and kept ends with this call, so the root is
    // cloned into the target document.
    parent->InsertEndChild(kept.RootElement()->DeepClone(doc));
}

} // namespace morva
