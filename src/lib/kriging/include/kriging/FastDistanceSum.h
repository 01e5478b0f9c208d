#pragma once

// The Euclidean kernel's sums with the square roots from the processor's reciprocal square-root
// estimate refined to full precision, where the processor has one of double precision
// (AVX-512): the exact square root is the bound of the plain loop, and its throughput is a
// fraction of that of the multiply-adds. Raw arrays only: no Eigen object crosses into code
// built for another vector width.

namespace morva {
namespace detail {

/// True when the running processor has the instructions of the fast sums.
bool fastDistanceSumAvailable();

/// f[3 q + c] = sum_j |p_q - s_j| w_c[j] for the four points p (x, y, z each), j < n, n a
/// multiple of 8 and the arrays 64-byte aligned. Each square root is within a few units in
/// the last place of the exact one (a zero distance gives exactly zero).
void fastDistanceSumFour(const double* sx, const double* sy, const double* sz, const double* w0, const double* w1,
                         const double* w2, long n, const double* p, double* f);

} // namespace detail
} // namespace morva
