/*
 * Sums distance times weight from four points at once to a set of control points, for three weight
 * columns, eight control points per step. The availability check has to come first: the AVX-512
 * code is compiled through per-function target attributes, so the build succeeds on machines whose
 * processor cannot run it. Builds for other platforms or compilers get a check that answers false
 * and an empty sum.
 */
#include "kriging/FastDistanceSum.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVA_FAST_SUM 1
#endif

namespace morva {
namespace detail {

#ifdef MORVA_FAST_SUM

bool fastDistanceSumAvailable()
{
    return __builtin_cpu_supports("avx512f");
}

namespace {

// sqrt(x) from the 14-bit estimate of 1/sqrt(x) by two Goldschmidt steps (g -> sqrt(x),
// h -> 1/(2 sqrt(x))), each doubling the correct bits: 14, 28, then past 53. A zero x (a point
// on a control point) would give 0 * inf: it is masked to zero.
__attribute__((target("avx512f"))) inline __m512d refinedSqrt(__m512d x)
{
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d y = _mm512_maskz_rsqrt14_pd(0xFF, x);
    __m512d g = _mm512_mul_pd(x, y);
    __m512d h = _mm512_mul_pd(half, y);
    // e measures how far g * h is from one half. For x = 4 and an estimate y = 0.49, g = 1.96, h =
    // 0.245 and e = 0.0198, so g becomes 1.9988.
    __m512d e = _mm512_fnmadd_pd(g, h, half);
    g = _mm512_fmadd_pd(g, e, g);
    h = _mm512_fmadd_pd(h, e, h);
    e = _mm512_fnmadd_pd(g, h, half);
    g = _mm512_fmadd_pd(g, e, g);
    const __mmask8 positive = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_GT_OQ);
    return _mm512_maskz_mov_pd(positive, g);
}

// In a fixed order, whatever the compiler's reduction would pick.
__attribute__((target("avx512f"))) inline double sumLanes(__m512d v)
{
    // The aligned store faults unless the buffer lies on a 64-byte boundary.
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, v);
    return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

} // namespace

__attribute__((target("avx512f"))) void fastDistanceSumFour(const double* sx, const double* sy, const double* sz,
                                                            const double* w0, const double* w1, const double* w2,
                                                            long n, const double* p, double* f)
{
    __m512d px[4], py[4], pz[4], a0[4], a1[4], a2[4];
    for (int q = 0; q < 4; ++q) {
        // Points are packed as x, y, z: point q = 2 is read from p[6] to p[8].
        px[q] = _mm512_set1_pd(p[3 * q]);
        py[q] = _mm512_set1_pd(p[3 * q + 1]);
        pz[q] = _mm512_set1_pd(p[3 * q + 2]);
        a0[q] = a1[q] = a2[q] = _mm512_setzero_pd();
    }
    // Whole blocks are loaded, so n = 10 reads 16 entries. All six arrays must be 64-byte aligned
    // and readable up to the next multiple of 8, with zero weights and finite coordinates in the
    // padding.
    for (long j = 0; j < n; j += 8) {
        const __m512d x = _mm512_load_pd(sx + j), y = _mm512_load_pd(sy + j), z = _mm512_load_pd(sz + j);
        const __m512d u0 = _mm512_load_pd(w0 + j), u1 = _mm512_load_pd(w1 + j), u2 = _mm512_load_pd(w2 + j);
        for (int q = 0; q < 4; ++q) {
            const __m512d dx = _mm512_sub_pd(x, px[q]);
            const __m512d dy = _mm512_sub_pd(y, py[q]);
            const __m512d dz = _mm512_sub_pd(z, pz[q]);
            __m512d d2 = _mm512_mul_pd(dx, dx);
            d2 = _mm512_fmadd_pd(dy, dy, d2);
            d2 = _mm512_fmadd_pd(dz, dz, d2);
            const __m512d r = refinedSqrt(d2);
            a0[q] = _mm512_fmadd_pd(r, u0, a0[q]);
            a1[q] = _mm512_fmadd_pd(r, u1, a1[q]);
            a2[q] = _mm512_fmadd_pd(r, u2, a2[q]);
        }
    }
    for (int q = 0; q < 4; ++q) {
        // f is overwritten, not added to.
        f[3 * q] = sumLanes(a0[q]);
        f[3 * q + 1] = sumLanes(a1[q]);
        f[3 * q + 2] = sumLanes(a2[q]);
    }
}

#else

bool fastDistanceSumAvailable()
{
    return false;
}

// Leaves f unwritten.
void fastDistanceSumFour(const double*, const double*, const double*, const double*, const double*, const double*, long,
                         const double*, double*)
{
}

#endif

} // namespace detail
} // namespace morva
