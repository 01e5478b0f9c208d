/*
 * Each macro builds a temporary MessageStream, which collects the streamed text and dispatches it
 * when destroyed at the end of the full expression.
 */
#pragma once

// Message macros: `msg_warning(this) << "text";`, `msg_error("Sender") << ...;`.

#include "sofa/helper/logging/MessageDispatcher.h"

// The arguments select the emitterOf overload: a component pointer, a name, or nothing.
#define SOFA_MSG_(type, ...)                                                                                           \
    ::sofa::helper::logging::MessageStream(::sofa::helper::logging::Message::type,                                     \
                                           ::sofa::helper::logging::emitterOf(__VA_ARGS__))

#define msg_info(...) SOFA_MSG_(Info, __VA_ARGS__)
#define msg_advice(...) SOFA_MSG_(Advice, __VA_ARGS__)
#define msg_deprecated(...) SOFA_MSG_(Deprecated, __VA_ARGS__)
#define msg_warning(...) SOFA_MSG_(Warning, __VA_ARGS__)
#define msg_error(...) SOFA_MSG_(Error, __VA_ARGS__)
#define msg_fatal(...) SOFA_MSG_(Fatal, __VA_ARGS__)
