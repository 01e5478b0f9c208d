#include "kriging/DriftCholeskySolver.h"

#include "kriging/DriftBasis.h"
#include "kriging/MixedPrecisionCholesky.h"

#include <Eigen/Cholesky>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

extern "C" {
// Fortran LAPACK entry points (LP64); the trailing lengths are the hidden character-argument
// lengths of gfortran-built libraries.
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uploLength);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, std::size_t uploLength);
void dpocon_(const char* uplo, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t uploLength);
}

namespace morva {

namespace {

using Backend = DenseLuSolver::Backend;
using Outcome = DriftCholeskySolver::Outcome;
using detail::applyQ;
using detail::applyQTransposed;
using detail::DriftBasis;

// Below this order the O(n^2) passes are too short to pay for waking the threads.
constexpr Eigen::Index kParallelOrder = 1024;

// Overwrites the lower triangle (diagonal included) of the symmetric a (n x n) with that of
// Q^T a Q = a - Y V^T - V Y^T, the rows and columns from k on negated; the strict upper
// triangle keeps a. Reads every column of a once for W = a V, then the lower triangle once.
void transformLower(Eigen::Ref<Eigen::MatrixXd> a, const DriftBasis& q)
{
    const Eigen::Index n = a.rows();
    const Eigen::Index k = q.V.cols();
    const bool parallel = n >= kParallelOrder;
    Eigen::MatrixXd w(n, k);
#pragma omp parallel for schedule(static) if (parallel)
    for (Eigen::Index j = 0; j < n; ++j)
        w.row(j).noalias() = a.col(j).transpose() * q.V; // a symmetric: (a V)(j, :)
    const Eigen::MatrixXd y = detail::twoSidedUpdate(q, w);
#pragma omp parallel for schedule(dynamic, 32) if (parallel)
    for (Eigen::Index j = 0; j < n; ++j) {
        const Eigen::Index length = n - j;
        auto column = a.col(j).tail(length);
        column.noalias() -= y.bottomRows(length) * q.V.row(j).transpose();
        column.noalias() -= q.V.bottomRows(length) * y.row(j).transpose();
        if (j >= k)
            column = -column;
    }
}

// The lower triangle from the untouched strict upper one, and the saved diagonal.
void restoreLower(Eigen::Ref<Eigen::MatrixXd> a, const Eigen::VectorXd& diagonal)
{
    const Eigen::Index n = a.rows();
#pragma omp parallel for schedule(dynamic, 32) if (n >= kParallelOrder)
    for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = j + 1; i < n; ++i)
            a(i, j) = a(j, i);
        a(j, j) = diagonal(j);
    }
}

struct Factorised
{
    bool definite = false;
    double reciprocalCondition = 0.0;
};

Factorised factoriseEigen(Eigen::Ref<Eigen::MatrixXd> b)
{
    Factorised f;
    Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>, Eigen::Lower> llt(b);
    if (llt.info() != Eigen::Success)
        return f;
    f.definite = true;
    f.reciprocalCondition = llt.rcond();
    return f;
}

void solveEigen(const Eigen::Ref<const Eigen::MatrixXd>& factor, Eigen::MatrixXd& x)
{
    const auto l = factor.triangularView<Eigen::Lower>();
    l.solveInPlace(x);
    l.transpose().solveInPlace(x);
}

Factorised factoriseLapack(Eigen::Ref<Eigen::MatrixXd> b, double anorm)
{
    Factorised f;
    const int m = static_cast<int>(b.rows());
    const int lda = static_cast<int>(b.outerStride());
    int info = 0;
    dpotrf_("L", &m, b.data(), &lda, &info, 1);
    if (info != 0)
        return f;
    f.definite = true;
    std::vector<double> work(3 * static_cast<std::size_t>(m));
    std::vector<int> iwork(static_cast<std::size_t>(m));
    dpocon_("L", &m, b.data(), &lda, &anorm, &f.reciprocalCondition, work.data(), iwork.data(), &info, 1);
    if (info != 0)
        f.reciprocalCondition = 0.0;
    return f;
}

void solveLapack(const Eigen::Ref<const Eigen::MatrixXd>& factor, Eigen::MatrixXd& x)
{
    const int m = static_cast<int>(factor.rows());
    const int lda = static_cast<int>(factor.outerStride());
    const int nrhs = static_cast<int>(x.cols());
    const int ldb = static_cast<int>(std::max<Eigen::Index>(1, x.outerStride()));
    int info = 0;
    if (m > 0 && nrhs > 0)
        dpotrs_("L", &m, &nrhs, factor.data(), &lda, x.data(), &ldb, &info, 1);
}

} // namespace

DriftCholeskySolver::Result DriftCholeskySolver::solveInPlace(Eigen::Ref<Eigen::MatrixXd> a,
                                                              Eigen::Ref<Eigen::MatrixXd> b, Eigen::Index driftTerms,
                                                              DenseLuSolver::Backend backend,
                                                              double minReciprocalCondition, Precision precision)
{
    const Eigen::Index k = driftTerms;
    if (a.rows() != a.cols() || b.rows() != a.rows() || k < 1 || k > a.rows())
        throw std::invalid_argument("DriftCholeskySolver: the matrix must be square with as many rows as the "
                                    "right-hand side and hold the drift border");
    const Eigen::Index n = a.rows() - k;
    if (!(b.bottomRows(k).array() == 0.0).all())
        throw std::invalid_argument("DriftCholeskySolver: the drift rows of the right-hand side must be zero");

    Result result;
    const bool lapack = DenseLuSolver::usesLapack(backend, n);
    result.backend = lapack ? Backend::Lapack : Backend::Eigen;
    if (n <= k) {
        result.outcome = Outcome::DriftDegenerate; // no room left once the drift is fixed
        return result;
    }
    const DriftBasis q = detail::driftBasis(a.block(0, n, n, k));
    if (!(q.reciprocalCondition >= detail::kMinDriftReciprocalCondition)) {
        result.outcome = Outcome::DriftDegenerate;
        return result;
    }

    // The drift's least-squares part c0 of y is taken out first, the subtraction in extended
    // precision: the rounding of the projections below is then relative to what the drift
    // cannot represent, not to y (an affine y gives w = 0 to the last digits).
    const Eigen::MatrixXd drift0 = detail::driftLeastSquares(q, b.topRows(n));
    const Eigen::MatrixXd residual = detail::driftResidual(b.topRows(n), a.block(0, n, n, k), drift0);
    // g = Q^T y; -B z = -g2 (the factor is of -B); R cs = g1 - C z with C the first k rows
    // of Q^T A Q right of column k (held below them); c = c0 + G cs; w = Q [0; z].
    const Eigen::MatrixXd g = applyQTransposed(q, residual);
    Eigen::MatrixXd z = -g.bottomRows(n - k);

    auto top = a.topLeftCorner(n, n);
    const Eigen::VectorXd diagonal = top.diagonal();
    transformLower(top, q);
    auto reduced = top.bottomRightCorner(n - k, n - k);
    const double anorm = MixedPrecisionCholesky::symmetricOneNorm(Eigen::Ref<const Eigen::MatrixXd>(reduced));
    const bool mixed = precision == Precision::Mixed || (precision == Precision::Automatic && n - k >= kMixedOrder);
    if (mixed) {
        try {
            const MixedPrecisionCholesky::Result m = MixedPrecisionCholesky::solve(reduced, anorm, z, lapack);
            result.mixedPrecision = m.solved && m.reciprocalCondition >= minReciprocalCondition;
            result.products = m.products;
            result.reciprocalCondition = m.reciprocalCondition;
        } catch (const std::bad_alloc&) {
            result.mixedPrecision = false; // no room for the single precision copy: double it is
        }
        if (!result.mixedPrecision)
            z = -g.bottomRows(n - k);
    }
    if (!result.mixedPrecision) {
        const Factorised f = lapack ? factoriseLapack(reduced, anorm) : factoriseEigen(reduced);
        if (!f.definite || !(f.reciprocalCondition >= minReciprocalCondition)) {
            restoreLower(top, diagonal);
            result.outcome = f.definite ? Outcome::BadlyConditioned : Outcome::NotDefinite;
            result.reciprocalCondition = f.definite ? f.reciprocalCondition : 0.0;
            return result;
        }
        result.reciprocalCondition = f.reciprocalCondition;
        if (lapack)
            solveLapack(reduced, z);
        else
            solveEigen(reduced, z);
    }
    const Eigen::MatrixXd coupling = top.block(k, 0, n - k, k).transpose() * z;
    const Eigen::MatrixXd scaledDrift = q.R.triangularView<Eigen::Upper>().solve(g.topRows(k) - coupling);
    Eigen::MatrixXd y = Eigen::MatrixXd::Zero(n, b.cols());
    y.bottomRows(n - k) = z;
    b.topRows(n) = applyQ(q, y);
    b.bottomRows(k) = drift0 + q.G * scaledDrift;
    result.outcome = Outcome::Solved;
    return result;
}

} // namespace morva
