#ifndef MORVA_CORE_ANTHROPOMETRICMODELELEMENT_H
#define MORVA_CORE_ANTHROPOMETRICMODELELEMENT_H

#include <string>

namespace tinyxml2 {
class XMLElement;
}

namespace morva {

// SEAM: the project's <anthropometricModel> element, kept as read and written back unchanged
// until the anthropometric model library takes it over (same calls as that library's model).
class AnthropometricModelElement
{
public:
    void clear() { m_xml.clear(); }
    bool empty() const { return m_xml.empty(); }
    // Keeps the first <anthropometricModel> child of `parent` (nothing when there is none).
    void parseXml(const tinyxml2::XMLElement* parent);
    // Appends the element kept (an empty one when none was read) to `parent`.
    void serialize(tinyxml2::XMLElement* parent) const;
    const std::string& xml() const { return m_xml; }

private:
    std::string m_xml;
};

} // namespace morva

#endif
