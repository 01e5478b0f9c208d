#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morva {
namespace korpo {

// A 64-bit fingerprint of a byte stream, fed piece by piece as a file is written: the same bytes
// give the same value however they were cut. Fast (four independent lanes over 32-byte blocks)
// and not cryptographic: it tells files of different saves apart, it does not resist forgery.
class ContentHash
{
public:
    void add(const char* data, std::size_t size);
    void add(const std::string& s) { add(s.data(), s.size()); }
    // Of all bytes added so far; adding may go on afterwards.
    std::uint64_t value() const;
    // value() as 16 lower-case hexadecimal digits.
    std::string hex() const;

private:
    void block(const unsigned char* p);
    std::uint64_t m_lane[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                               0x082efa98ec4e6c89ull};
    unsigned char m_tail[32] = {};
    std::size_t m_tailSize = 0;
    std::uint64_t m_total = 0;
};

} // namespace korpo
} // namespace morva
