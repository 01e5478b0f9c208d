#pragma once

#include "bodygauge/AnthropoTypes.h"

#include <string>

namespace tinyxml2 {
class XMLElement;
}
namespace morva::korpo {
class HumanBodyModel;
}

namespace morva::anthropometricmodel {

class BodyGauge;

/// Base of every component of the anthropometric model: a name, its XML content and its kind.
/// Components log nothing; they throw std::runtime_error.
class AbstractAnthropoComponent
{
public:
    AbstractAnthropoComponent() = default;
    AbstractAnthropoComponent(const AbstractAnthropoComponent&) = default;
    AbstractAnthropoComponent& operator=(const AbstractAnthropoComponent&) = default;
    virtual ~AbstractAnthropoComponent() = default;

    /// Reads the text of the child "name" (an element without text gives an empty name).
    virtual void parseXml(const tinyxml2::XMLElement* element, BodyGauge& model);
    /// Appends the child "name".
    virtual void serializeXml(tinyxml2::XMLElement* element) const;
    virtual AnthropoComponentType type() const = 0;
    /// Checks the component against a body model; may rename what it refers to after the model.
    virtual void checkmetadata(const korpo::HumanBodyModel* model) = 0;
    virtual bool isDefined() const = 0;

    const std::string& name() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    /// "segment", "section" or "dimension" in any case; anything else throws "Unknown dimensions type".
    static AnthropoComponentType AnthropoComponentTypefromString(const std::string& name);

protected:
    std::string m_name;
};

} // namespace morva::anthropometricmodel
