/*
 * Carries messages from the code that emits them to the registered handlers. A message stream
 * collects text and, when destroyed, builds the message and hands it to the dispatcher, unless it
 * is filtered out. The dispatcher calls each handler in turn under one recursive lock; the console
 * is registered from the start, and a recording handler keeps copies for later queries.
 */
#include "sofa/helper/logging/ConsoleMessageHandler.h"
#include "sofa/helper/logging/MessageDispatcher.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"
#include "sofa/core/objectmodel/Base.h"

#include <algorithm>
#include <iostream>
#include <mutex>

namespace sofa {
namespace helper {
namespace logging {

const char* Message::typeName(Type t)
{
    switch (t) {
    case Info:
        return "INFO";
    case Advice:
        return "SUGGESTION";
    case Deprecated:
        return "DEPRECATED";
    case Warning:
        return "WARNING";
    case Error:
        return "ERROR";
    case Fatal:
        return "FATAL";
    }
    return "";
}

void ConsoleMessageHandler::process(Message& m)
{
    // Info and advice go to standard output, everything else to standard error.
    std::ostream& os = m.type() == Message::Info || m.type() == Message::Advice ? std::cout : std::cerr;
    os << '[' << Message::typeName(m.type()) << "] ";
    if (!m.sender().empty())
        os << '[' << m.sender() << "] ";
    os << m.messageAsString() << std::endl;
}

namespace {
struct DispatcherState
{
    std::recursive_mutex mutex; // a handler may itself send a message
    ConsoleMessageHandler console;
    // The list is initialised from the address of console, so console must be declared before it.
    // The pointers aren't owned here.
    std::vector<MessageHandler*> handlers{&console};
};
DispatcherState& state()
{
    static DispatcherState s;
    return s;
}
} // namespace

void MessageDispatcher::addHandler(MessageHandler* h)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto& hs = state().handlers;
    // A handler is registered at most once, so no message reaches it twice.
    if (h && std::find(hs.begin(), hs.end(), h) == hs.end())
        hs.push_back(h);
}

void MessageDispatcher::rmHandler(MessageHandler* h)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto& hs = state().handlers;
    hs.erase(std::remove(hs.begin(), hs.end(), h), hs.end());
}

void MessageDispatcher::clearHandlers()
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // This removes the console too; getDefaultMessageHandler() still returns it, so it can be
    // added again.
    state().handlers.clear();
}

std::vector<MessageHandler*> MessageDispatcher::getHandlers()
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().handlers;
}

MessageHandler* MessageDispatcher::getDefaultMessageHandler()
{
    return &state().console;
}

void MessageDispatcher::process(Message& m)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // Loop over a copy: a handler may add or remove handlers while it runs, which would invalidate
    // iterators of the live list.
    for (MessageHandler* h : std::vector<MessageHandler*>(state().handlers))
        h->process(m);
}

Emitter emitterOf()
{
    return Emitter();
}

Emitter emitterOf(const core::objectmodel::Base* b)
{
    Emitter e;
    e.component = b;
    if (b)
        e.sender = b->getClassName();
    return e;
}

Emitter emitterOf(const std::string& name)
{
    Emitter e;
    e.sender = name;
    return e;
}

Emitter emitterOf(const char* name)
{
    return emitterOf(std::string(name ? name : ""));
}

bool isEnabled(Message::Type type, const Emitter& e)
{
    // Muting a component silences only its Info messages. Other types, and messages without a
    // component, pass.
    return !(type == Message::Info && e.component && !e.component->notMuted());
}

// The end of the stream's life is what sends the message, so a stream held in a named variable
// reports only when its scope ends.
MessageStream::~MessageStream()
{
    if (!isEnabled(m_type, m_emitter))
        return;
    Message m(m_type, m_emitter.sender, m_text.str(), m_emitter.component);
    MessageDispatcher::process(m);
}

RecordingMessageHandler::RecordingMessageHandler()
{
    MessageDispatcher::addHandler(this);
}

RecordingMessageHandler::~RecordingMessageHandler()
{
    // Unregister before the object goes away, or the dispatcher would keep a dangling pointer.
    MessageDispatcher::rmHandler(this);
}

void RecordingMessageHandler::process(Message& m)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy leaves out the component pointer, so a stored message can outlive the object that
    // sent it.
    Message copy(m.type(), m.sender(), m.messageAsString());
    m_messages.push_back(copy);
}

std::vector<Message> RecordingMessageHandler::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::size_t RecordingMessageHandler::count(Message::Type type, const std::string& part) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::size_t(std::count_if(m_messages.begin(), m_messages.end(), [&](const Message& m) {
        // An empty part matches every message of the given type.
        return m.type() == type && m.messageAsString().find(part) != std::string::npos;
    }));
}

void RecordingMessageHandler::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

} // namespace logging
} // namespace helper
} // namespace sofa
