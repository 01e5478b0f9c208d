#pragma once

#include "sofa/helper/logging/Message.h"

namespace sofa {
namespace helper {
namespace logging {

/// Receives every dispatched message.
class MessageHandler
{
public:
    virtual ~MessageHandler() = default;
    virtual void process(Message& m) = 0;
};

} // namespace logging
} // namespace helper
} // namespace sofa
