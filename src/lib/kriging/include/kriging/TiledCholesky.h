#pragma once

#include <Eigen/Core>

namespace morva {

/// Cholesky factorisation, triangular solves and condition estimate of a dense symmetric
/// positive definite matrix (single or double precision) on all OpenMP threads, with results
/// that do not depend on the threads: the matrix is cut into tiles of a fixed size, every tile is
/// updated by the same single-threaded BLAS calls in the same order whoever runs them, and
/// partial sums are never split between threads. So a system gives the same bits solved alone on
/// every thread or beside others on one thread each; the optimised BLAS's own threads (whose
/// results change with their number) are never woken.
///
/// Needs an optimised LAPACK and BLAS loaded in the process (the callers check it).
template <typename Scalar>
class TiledCholesky
{
public:
    using Matrix = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;

    /// Overwrites the lower triangle of `a` (m x m) with the factor L, a = L L^T; the strict upper
    /// triangle is not read. False when `a` is not definite in this precision (then `a` holds a
    /// partial factor).
    static bool factorise(Eigen::Ref<Matrix> a);

    /// x := (L L^T)^-1 x for the d columns of x (m rows, leading dimension ldx).
    static void solve(const Eigen::Ref<const Matrix>& l, Scalar* x, int ldx, int d);

    /// The reciprocal condition number of L L^T in the 1-norm, `anorm` that of the matrix,
    /// estimated as LAPACK's pocon does (Higham's estimator) with the solves above. 0 when a
    /// solve overflows.
    static double reciprocalCondition(const Eigen::Ref<const Matrix>& l, double anorm);
};

} // namespace morva
