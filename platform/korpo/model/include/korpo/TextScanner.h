#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "korpo/Types.h"

namespace morva {
namespace korpo {

// Reads whitespace-separated numbers and words from a text block, counting lines so that a
// fault can be named precisely ("<where>, line N: ..."). Internal to the file readers.
class TextScanner
{
public:
    // `firstLine` 0: the text is not counted in lines (an attribute value) and faults are
    // reported with `where` alone.
    TextScanner(const char* text, std::string where, int firstLine = 0)
        : m_p(text ? text : ""), m_end(m_p + std::strlen(m_p)), m_where(std::move(where)), m_line(firstLine)
    {
    }
    // The text [begin, end), not terminated (a block of a mapped file).
    TextScanner(const char* begin, const char* end, std::string where, int firstLine)
        : m_p(begin), m_end(end), m_where(std::move(where)), m_line(firstLine)
    {
    }

    // Skips blanks; false at the end of the text.
    bool more()
    {
        skip();
        return m_p != m_end;
    }
    // Skips blanks on the current line only; true when a line end (or the end) follows.
    bool atLineEnd()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r'))
            ++m_p;
        return m_p == m_end || *m_p == '\n';
    }
    int line() const { return m_line; }

    // The first `c` in [begin, end) that starts a line (`begin` does when `atLineStart`), or `end`;
    // the line feeds before it are added to `lineFeeds`. One pass, 64 bytes at a time: finding a
    // section's end and counting its lines went through a hundred megabytes twice.
    static const char* findAtLineStart(const char* begin, const char* end, char c, bool atLineStart,
                                       std::size_t& lineFeeds);

    // The line feeds in [begin, end), eight bytes at a time (a byte loop is not vectorised at the
    // optimisation level the library is built with, and blocks hold a hundred megabytes).
    static std::size_t countLineFeeds(const char* begin, const char* end)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ull, low7 = 0x7f7f7f7f7f7f7f7full;
        std::size_t n = 0;
        const char* p = begin;
        while (std::size_t(end - p) >= 8 * 255) {
            std::uint64_t sum = 0; // eight byte-wide counters, at most 255 each
            for (int k = 0; k < 255; ++k, p += 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                const std::uint64_t x = w ^ (ones * '\n'); // a zero byte where a line feed was
                sum += ~(((x & low7) + low7) | x | low7) >> 7;
            }
            n += std::size_t((sum & 0x00ff00ff00ff00ffull) + ((sum >> 8) & 0x00ff00ff00ff00ffull)) % 0xffff;
        }
        for (; p != end; ++p)
            n += *p == '\n';
        return n;
    }

    Id id(const char* what)
    {
        skip();
        Id v = 0;
        const char* end = tokenEnd();
        auto r = std::from_chars(m_p, end, v);
        if (r.ec != std::errc() || r.ptr != end || m_p == end)
            fail(std::string("bad ") + what + " \"" + std::string(m_p, end) + "\"");
        m_p = end;
        return v;
    }
    double number(const char* what)
    {
        skip();
        double v = 0;
        const char* end = tokenEnd();
        const char* b = (m_p != end && *m_p == '+') ? m_p + 1 : m_p;
        auto r = std::from_chars(b, end, v);
        if (r.ec != std::errc() || r.ptr != end || m_p == end)
            fail(std::string("bad ") + what + " \"" + std::string(m_p, end) + "\"");
        m_p = end;
        return v;
    }
    std::string word(const char* what)
    {
        skip();
        const char* end = tokenEnd();
        if (end == m_p)
            fail(std::string("missing ") + what);
        std::string s(m_p, end);
        m_p = end;
        return s;
    }
    [[noreturn]] void fail(const std::string& msg) const
    {
        throw std::runtime_error(m_where + (m_line > 0 ? ", line " + std::to_string(m_line) : std::string()) + ": " +
                                 msg);
    }

private:
    void skip()
    {
        for (; m_p != m_end; ++m_p) {
            if (*m_p == '\n' && m_line > 0)
                ++m_line;
            else if (*m_p != ' ' && *m_p != '\t' && *m_p != '\r')
                break;
        }
    }
    const char* tokenEnd() const
    {
        const char* e = m_p;
        while (e != m_end && *e != ' ' && *e != '\t' && *e != '\r' && *e != '\n')
            ++e;
        return e;
    }
    const char* m_p;
    const char* m_end;
    std::string m_where;
    int m_line;
};

} // namespace korpo
} // namespace morva
