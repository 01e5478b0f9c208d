#pragma once

// Reference loops compiled for the build machine's full instruction set. They take raw arrays
// only: Eigen objects must not cross between code built with different vector widths.

/// f_i = sum_j |p_i - s_j| w_j for every point, written as the plain vectorised loop.
void plainKernelSum(const double* sx, const double* sy, const double* sz, const double* w0, const double* w1,
                    const double* w2, long n, const double* px, const double* py, const double* pz, long m, double* f0,
                    double* f1, double* f2);

/// Square roots a second over all threads, in billions: each kernel term needs one, so this
/// bounds the kernel's throughput whatever the FMA peak.
double sqrtPeakGiga();
