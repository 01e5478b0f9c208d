#include "korpo/TextScanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morva {
namespace korpo {

namespace {
#if defined(__SSE2__)
// Bit k set where p[k] == c, for the 64 bytes at p.
inline std::uint64_t maskOf(const char* p, __m128i c)
{
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        m |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))) << (16 * k);
    }
    return m;
}
#endif
} // namespace

// The newer copy has a popcount instruction; the intrinsics above are encoded for it as well.
#if defined(__x86_64__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
const char*
TextScanner::findAtLineStart(const char* begin, const char* end, char c, bool atLineStart, std::size_t& lineFeeds)
{
    const char* p = begin;
    std::uint64_t carry = atLineStart ? 1 : 0; // bit 0: the byte at p starts a line
    std::size_t n = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), wanted = _mm_set1_epi8(c);
    while (end - p >= 64) {
        const std::uint64_t nl = maskOf(p, lf);
        const std::uint64_t starts = maskOf(p, wanted) & ((nl << 1) | carry);
        if (starts) {
            const int k = __builtin_ctzll(starts);
            lineFeeds += n + std::size_t(__builtin_popcountll(nl & ((std::uint64_t(1) << k) - 1)));
            return p + k;
        }
        n += std::size_t(__builtin_popcountll(nl));
        carry = nl >> 63;
        p += 64;
    }
#endif
    for (; p != end; ++p) {
        if (*p == c && carry)
            break;
        carry = *p == '\n';
        n += carry;
    }
    lineFeeds += n;
    return p;
}

} // namespace korpo
} // namespace morva
