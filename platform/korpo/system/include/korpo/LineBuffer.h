#pragma once

// Internal: records formatted field by field into a small local buffer and appended to their
// string in one piece. Appending each field to the string itself costs a call into the library
// and a copy per field (a fifth of a model file's save went there): millions of records have
// some ten fields each.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace morva {
namespace korpo {

class LineBuffer
{
public:
    explicit LineBuffer(std::string& out) : m_out(out) {}
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    // No flush here: appending can throw, and a destructor must not.
    ~LineBuffer() = default;

    // Shortest text that reads back to the same double, as appendNumber.
    void number(double v)
    {
        room(maxDouble);
        m_at = std::to_chars(m_at, m_end, v).ptr;
    }
    void number(std::uint32_t v)
    {
        room(maxId);
        m_at = std::to_chars(m_at, m_end, v).ptr;
    }
    // Right-aligned in `width` columns (as it is when longer): the fixed-width fields of a deck.
    void aligned(std::uint32_t v, std::size_t width)
    {
        char digits[maxId];
        aligned(digits, std::size_t(std::to_chars(digits, digits + maxId, v).ptr - digits), width);
    }
    void aligned(const char* text, std::size_t n, std::size_t width)
    {
        const std::size_t pad = n < width ? width - n : 0;
        if (pad + n > sizeof m_buf / 2) {
            flush();
            m_out.append(pad, ' ');
            m_out.append(text, n);
            return;
        }
        room(pad + n);
        std::memset(m_at, ' ', pad);
        std::memcpy(m_at + pad, text, n);
        m_at += pad + n;
    }
    void put(char c)
    {
        room(1);
        *m_at++ = c;
    }
    void put(const char* s)
    {
        const std::size_t n = std::strlen(s);
        if (n > sizeof m_buf / 2) {
            flush();
            m_out.append(s, n);
            return;
        }
        room(n);
        std::memcpy(m_at, s, n);
        m_at += n;
    }
    // Hands what is buffered to the string; call it before the string is used.
    void flush()
    {
        m_out.append(m_buf, std::size_t(m_at - m_buf));
        m_at = m_buf;
    }

private:
    static constexpr std::size_t maxDouble = 24; // "-2.2250738585072014e-308"
    static constexpr std::size_t maxId = 10;
    void room(std::size_t n)
    {
        if (std::size_t(m_end - m_at) < n)
            flush();
    }
    std::string& m_out;
    char m_buf[256];
    char* m_at = m_buf;
    char* const m_end = m_buf + sizeof m_buf;
};

} // namespace korpo
} // namespace morva
