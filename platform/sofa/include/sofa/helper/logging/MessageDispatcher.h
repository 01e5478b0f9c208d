#pragma once

#include "sofa/helper/logging/Message.h"

#include <sstream>
#include <string>
#include <vector>

namespace sofa {
namespace helper {
namespace logging {

class MessageHandler;

/// Sends each message to every registered handler, in registration order, under one lock.
/// A console handler is registered at start.
class MessageDispatcher
{
public:
    static void addHandler(MessageHandler* h);
    static void rmHandler(MessageHandler* h);
    static void clearHandlers();
    static std::vector<MessageHandler*> getHandlers();
    static void process(Message& m);
    /// The console handler registered by default (to re-add it after clearHandlers).
    static MessageHandler* getDefaultMessageHandler();
};

/// Who sends a message: a component, or a plain name.
struct Emitter
{
    std::string sender;
    const core::objectmodel::Base* component = nullptr;
};

Emitter emitterOf();
Emitter emitterOf(const core::objectmodel::Base* b);
Emitter emitterOf(const std::string& name);
Emitter emitterOf(const char* name);

/// Collects the text of one message and dispatches it when destroyed. Information messages of a
/// component are dropped unless the component's log is enabled.
class MessageStream
{
public:
    MessageStream(Message::Type type, Emitter e) : m_type(type), m_emitter(std::move(e)) {}
    MessageStream(const MessageStream&) = delete;
    ~MessageStream();

    template <class T>
    MessageStream& operator<<(const T& v)
    {
        m_text << v;
        return *this;
    }
    MessageStream& operator<<(std::ostream& (*m)(std::ostream&))
    {
        m_text << m;
        return *this;
    }

private:
    Message::Type m_type;
    Emitter m_emitter;
    std::ostringstream m_text;
};

/// Whether a message of this type from this emitter would be shown.
bool isEnabled(Message::Type type, const Emitter& e);

} // namespace logging
} // namespace helper
} // namespace sofa
