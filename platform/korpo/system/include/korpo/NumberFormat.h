#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace morva {
namespace korpo {

// Shortest text that reads back to the same double (files round-trip exactly).
inline void appendNumber(std::string& out, double v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, std::size_t(r.ptr - buf));
}

inline void appendNumber(std::string& out, std::uint32_t v)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, std::size_t(r.ptr - buf));
}

} // namespace korpo
} // namespace morva
