#pragma once

#include <string>

namespace sofa {
namespace core {
namespace objectmodel {
class Base;
}
} // namespace core
namespace helper {
namespace logging {

/// One message sent through the framework's message system.
class Message
{
public:
    enum Type { Info, Advice, Deprecated, Warning, Error, Fatal };

    Message() = default;
    Message(Type type, std::string sender, std::string text, const core::objectmodel::Base* component = nullptr)
        : m_type(type), m_sender(std::move(sender)), m_text(std::move(text)), m_component(component)
    {
    }

    Type type() const { return m_type; }
    const std::string& sender() const { return m_sender; }
    const std::string& messageAsString() const { return m_text; }
    /// The component that sent it, or null; valid only while the message is dispatched.
    const core::objectmodel::Base* component() const { return m_component; }

    static const char* typeName(Type t);

private:
    Type m_type = Info;
    std::string m_sender;
    std::string m_text;
    const core::objectmodel::Base* m_component = nullptr;
};

} // namespace logging
} // namespace helper
} // namespace sofa
