/*
 * Hashes content given in pieces to 64 bits; how the bytes are divided among add() calls does not
 * matter. Full 32-byte blocks go into four lanes, and the rest waits in m_tail. value() folds
 * lanes and tail without changing them, so adding can go on.
 */
#include "korpo/ContentHash.h"

#include <algorithm>
#include <cstring>

namespace morva {
namespace korpo {

namespace {

const std::uint64_t mulA = 0x9e3779b97f4a7c15ull, mulB = 0xd6e8feb86659fd93ull;

std::uint64_t rotl(std::uint64_t x, int r)
{
    // r must be 1 to 63: a shift by 64 is undefined.
    return (x << r) | (x >> (64 - r));
}

std::uint64_t word(const unsigned char* p)
{
    std::uint64_t w;
    // Copied because p may be unaligned; the byte order is the machine's.
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint64_t mix(std::uint64_t lane, std::uint64_t w)
{
    return rotl(lane ^ (w * mulB), 29) * mulA;
}

// Every input bit reaches every output bit.
std::uint64_t finish(std::uint64_t h)
{
    h ^= h >> 32;
    h *= mulB;
    h ^= h >> 29;
    h *= mulA;
    h ^= h >> 32;
    return h;
}

} // namespace

void ContentHash::block(const unsigned char* p)
{
    for (int k = 0; k < 4; ++k)
        m_lane[k] = mix(m_lane[k], word(p + 8 * k));
}

void ContentHash::add(const char* data, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    m_total += size;
    if (m_tailSize) {
        // With 20 bytes waiting, an add of 50 takes 12 to fill the block, hashes 32 more and keeps
        // 6.
        const std::size_t take = std::min(size, sizeof m_tail - m_tailSize);
        std::memcpy(m_tail + m_tailSize, p, take);
        m_tailSize += take;
        p += take;
        size -= take;
        if (m_tailSize < sizeof m_tail)
            return;
        block(m_tail);
        m_tailSize = 0;
    }
    for (; size >= sizeof m_tail; p += sizeof m_tail, size -= sizeof m_tail)
        block(p);
    std::memcpy(m_tail, p, size);
    m_tailSize = size;
}

std::uint64_t ContentHash::value() const
{
    // The length tells apart tails that zero padding makes equal.
    std::uint64_t h = m_total * mulA;
    for (int k = 0; k < 4; ++k)
        h = mix(h, m_lane[k]);
    unsigned char last[32] = {};
    std::memcpy(last, m_tail, m_tailSize);
    for (int k = 0; k < 4; ++k)
        h = mix(h, word(last + 8 * k));
    return finish(h);
}

std::string ContentHash::hex() const
{
    static const char digits[] = "0123456789abcdef";
    std::uint64_t v = value();
    std::string out(16, '0');
    for (int k = 15; k >= 0; --k, v >>= 4)
        out[std::size_t(k)] = digits[v & 15];
    return out;
}

} // namespace korpo
} // namespace morva
