#pragma once

#include "sofa/helper/logging/MessageHandler.h"

namespace sofa {
namespace helper {
namespace logging {

/// Prints "[TYPE] [sender] text": information to standard output, the rest to standard error.
class ConsoleMessageHandler : public MessageHandler
{
public:
    void process(Message& m) override;
};

} // namespace logging
} // namespace helper
} // namespace sofa
