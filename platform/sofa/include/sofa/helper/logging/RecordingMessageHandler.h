#pragma once

#include "sofa/helper/logging/MessageHandler.h"

#include <mutex>
#include <vector>

namespace sofa {
namespace helper {
namespace logging {

/// Keeps every message it receives; tests install one to check what components report.
/// While it lives it is registered with the dispatcher.
class RecordingMessageHandler : public MessageHandler
{
public:
    RecordingMessageHandler();
    ~RecordingMessageHandler() override;
    RecordingMessageHandler(const RecordingMessageHandler&) = delete;
    RecordingMessageHandler& operator=(const RecordingMessageHandler&) = delete;

    void process(Message& m) override;

    std::vector<Message> messages() const;
    /// Messages of one type whose text contains `part` (all of that type when empty).
    std::size_t count(Message::Type type, const std::string& part = std::string()) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};

} // namespace logging
} // namespace helper
} // namespace sofa
