/*
 * Provides two reference figures for sums of distances times weights: a direct evaluation of three
 * such sums at each target point, and the measured peak rate of square roots. The two functions
 * share no state, and each spreads its work over the OpenMP threads.
 */
#include "Roofline.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

void plainKernelSum(const double* sx, const double* sy, const double* sz, const double* w0, const double* w1,
                    const double* w2, long n, const double* px, const double* py, const double* pz, long m, double* f0,
                    double* f1, double* f2)
{
#pragma omp parallel for schedule(static)
    // Each thread writes only the entries of its own targets, so no locking is needed.
    for (long i = 0; i < m; ++i) {
        const double x = px[i], y = py[i], z = pz[i];
        double a = 0.0, b = 0.0, c = 0.0;
#pragma omp simd reduction(+ : a, b, c)
        for (long j = 0; j < n; ++j) {
            const double dx = sx[j] - x, dy = sy[j] - y, dz = sz[j] - z;
            // A source at offset (3, 4, 0) gives r = 5; with weight 2 it adds 10.
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            a += r * w0[j];
            b += r * w1[j];
            c += r * w2[j];
        }
        f0[i] = a;
        f1[i] = b;
        f2[i] = c;
    }
}

double sqrtPeakGiga()
{
    constexpr long kLength = 2048; // stays in L1
    constexpr int kRounds = 40000;
    double best = 0.0;
    for (int rep = 0; rep < 3; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        double sink = 0.0;
#pragma omp parallel reduction(+ : sink)
        {
            double values[kLength];
            for (long j = 0; j < kLength; ++j)
                values[j] = 1.0 + j + omp_get_thread_num();
            double total = 0.0;
            for (int r = 0; r < kRounds; ++r) {
#pragma omp simd reduction(+ : total)
                for (long j = 0; j < kLength; ++j)
                    total += std::sqrt(values[j]);
                // Changing one input per round keeps the rounds from being merged into one.
                values[r % kLength] += 1.0;
            }
            sink += total;
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Using the sum keeps the timed loop from being dropped as dead code.
        if (sink == 42.0)
            std::puts("");
        // With 8 threads and 0.1 s: 2048 * 40000 * 8 / 0.1 / 1e9 = 6.55.
        best = std::max(best, double(kLength) * kRounds * omp_get_max_threads() / t / 1e9);
    }
    return best;
}
