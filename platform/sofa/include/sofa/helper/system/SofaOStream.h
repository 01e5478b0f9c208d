#pragma once

#include "sofa/helper/logging/Message.h"

#include <ostream>
#include <sstream>

namespace sofa {
namespace helper {
namespace system {

/// Ends a line of a component's `sout`/`serr` stream and sends it as one message.
struct SofaEndl
{
};

/// Text stream of a component that turns each line into a message of the component:
/// `serr << "text" << sendl;` sends an error, `sout << ... << sendl` an information message
/// (shown only when the component's log is enabled).
class SofaOStream
{
public:
    SofaOStream(const core::objectmodel::Base* owner, logging::Message::Type type) : m_owner(owner), m_type(type) {}
    SofaOStream(const SofaOStream&) = delete;

    template <class T>
    SofaOStream& operator<<(const T& v)
    {
        m_buffer << v;
        return *this;
    }
    SofaOStream& operator<<(const SofaEndl&)
    {
        flush();
        return *this;
    }
    /// `std::endl` also ends the message.
    SofaOStream& operator<<(std::ostream& (*m)(std::ostream&));

    /// Sends what was written so far, if anything.
    void flush();
    std::ostream& ostream() { return m_buffer; }

private:
    const core::objectmodel::Base* m_owner;
    logging::Message::Type m_type;
    std::ostringstream m_buffer;
};

} // namespace system
} // namespace helper
} // namespace sofa
