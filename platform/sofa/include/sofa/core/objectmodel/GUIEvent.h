#pragma once

#include "sofa/core/objectmodel/Event.h"

#include <string>

namespace sofa {
namespace core {
namespace objectmodel {

/// An event sent by a user interface or a host: a control id, a value name and a value.
class GUIEvent : public Event
{
public:
    GUIEvent(const std::string& controlID, const std::string& valueName, const std::string& value)
        : m_controlID(controlID), m_valueName(valueName), m_value(value)
    {
    }
    const char* getClassName() const override { return "GUIEvent"; }
    const std::string& getControlID() const { return m_controlID; }
    const std::string& getValueName() const { return m_valueName; }
    const std::string& getValue() const { return m_value; }

private:
    std::string m_controlID;
    std::string m_valueName;
    std::string m_value;
};

} // namespace objectmodel
} // namespace core
} // namespace sofa
