/*
 * Gathers streamed text in a buffer and sends it as a single message when std::endl arrives or
 * flush is called; other manipulators are applied to the buffer.
 */
#include "sofa/helper/system/SofaOStream.h"
#include "sofa/helper/logging/MessageDispatcher.h"

namespace sofa {
namespace helper {
namespace system {

SofaOStream& SofaOStream::operator<<(std::ostream& (*m)(std::ostream&))
{
    if (m == static_cast<std::ostream& (*)(std::ostream&)>(std::endl))
        flush();
    else
        m_buffer << m;
    return *this;
}

void SofaOStream::flush()
{
    const std::string text = m_buffer.str();
    m_buffer.str(std::string());
    // Replacing the text leaves the stream's error flags as they were, so they are reset
    // separately.
    m_buffer.clear();
    logging::MessageStream(m_type, logging::emitterOf(m_owner)) << text;
}

} // namespace system
} // namespace helper
} // namespace sofa
