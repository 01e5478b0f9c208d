#include "kriging/DriftCholeskySolver.h"

#include "kriging/MixedPrecisionCholesky.h"

#include <Eigen/Cholesky>
#include <Eigen/QR>
#include <Eigen/SVD>

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#ifdef MORVA_KRIGING_WITH_LAPACK
extern "C" {
// Fortran LAPACK entry points (LP64); the trailing lengths are the hidden character-argument
// lengths of gfortran-built libraries.
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uploLength);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, std::size_t uploLength);
void dpocon_(const char* uplo, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t uploLength);
}
#endif

namespace morva {

namespace {

using Backend = DenseLuSolver::Backend;
using Outcome = DriftCholeskySolver::Outcome;

// Below this order the O(n^2) passes are too short to pay for waking the threads.
constexpr Eigen::Index kParallelOrder = 1024;

// Drift columns whose smallest singular value (after centring and scaling) falls below this
// share of the largest leave the drift undetermined.
constexpr double kMinDriftReciprocalCondition = 1e-10;

// The drift columns and the orthogonal factor Q = I - V T V^T of their QR decomposition, with
// the columns first centred on the constant one (when there is one) and scaled to unit norm:
// that changes the basis of their range, not the range, and keeps R well conditioned in any
// units. P c = Pscaled (G^-1 c), so c = G cscaled.
struct DriftBasis
{
    Eigen::MatrixXd V; // n x k, unit lower trapezoidal
    Eigen::MatrixXd T; // k x k, upper triangular
    Eigen::MatrixXd R; // k x k, upper triangular
    Eigen::MatrixXd G; // k x k
    double reciprocalCondition = 0.0;
};

DriftBasis driftBasis(const Eigen::Ref<const Eigen::MatrixXd>& p)
{
    const Eigen::Index n = p.rows();
    const Eigen::Index k = p.cols();
    DriftBasis basis;
    basis.G = Eigen::MatrixXd::Identity(k, k);
    Eigen::MatrixXd scaled = p;
    if ((p.col(0).array() == 1.0).all()) {
        for (Eigen::Index c = 1; c < k; ++c) {
            const double mean = p.col(c).mean();
            scaled.col(c).array() -= mean;
            basis.G(0, c) = -mean;
        }
    }
    for (Eigen::Index c = 0; c < k; ++c) {
        const double norm = scaled.col(c).norm();
        const double inverse = norm > 0.0 ? 1.0 / norm : 1.0;
        scaled.col(c) *= inverse;
        basis.G.col(c) *= inverse;
    }
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(scaled);
    basis.R = qr.matrixQR().topRows(k).triangularView<Eigen::Upper>();
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(basis.R);
    const Eigen::VectorXd sigma = svd.singularValues();
    basis.reciprocalCondition = sigma(0) > 0.0 ? sigma(k - 1) / sigma(0) : 0.0;

    basis.V = qr.matrixQR().triangularView<Eigen::StrictlyLower>();
    basis.V.diagonal().setOnes();
    const Eigen::VectorXd tau = qr.hCoeffs();
    basis.T = Eigen::MatrixXd::Zero(k, k);
    // Forward accumulation of H_0 H_1 ... H_(k-1) into I - V T V^T.
    for (Eigen::Index i = 0; i < k; ++i) {
        basis.T(i, i) = tau(i);
        if (i > 0) {
            const Eigen::VectorXd vtv = basis.V.leftCols(i).transpose() * basis.V.col(i);
            const Eigen::MatrixXd upper = basis.T.topLeftCorner(i, i);
            basis.T.col(i).head(i) = -tau(i) * (upper * vtv);
        }
    }
    (void)n;
    return basis;
}

// Q^T x and Q x for x (n x d).
Eigen::MatrixXd applyQTransposed(const DriftBasis& q, const Eigen::MatrixXd& x)
{
    return x - q.V * (q.T.transpose() * (q.V.transpose() * x));
}

Eigen::MatrixXd applyQ(const DriftBasis& q, const Eigen::MatrixXd& x)
{
    return x - q.V * (q.T * (q.V.transpose() * x));
}

// y - P c, each entry summed in extended precision and rounded once.
Eigen::MatrixXd driftResidual(const Eigen::Ref<const Eigen::MatrixXd>& y, const Eigen::Ref<const Eigen::MatrixXd>& p,
                              const Eigen::MatrixXd& c)
{
    Eigen::MatrixXd r(y.rows(), y.cols());
    for (Eigen::Index d = 0; d < y.cols(); ++d)
        for (Eigen::Index i = 0; i < y.rows(); ++i) {
            long double sum = y(i, d);
            for (Eigen::Index t = 0; t < p.cols(); ++t)
                sum -= static_cast<long double>(p(i, t)) * c(t, d);
            r(i, d) = static_cast<double>(sum);
        }
    return r;
}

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
    const Eigen::MatrixXd x = w * q.T;
    const Eigen::MatrixXd m = q.T.transpose() * (q.V.transpose() * w) * q.T;
    const Eigen::MatrixXd y = x - 0.5 * q.V * m;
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

// 1-norm of the symmetric matrix held in the lower triangle of b.
double symmetricOneNorm(const Eigen::Ref<const Eigen::MatrixXd>& b)
{
    const Eigen::Index m = b.rows();
    const bool parallel = m >= kParallelOrder;
    const int threads = parallel ? omp_get_max_threads() : 1;
    Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(m, threads);
#pragma omp parallel if (parallel) num_threads(threads)
    {
        auto own = sums.col(omp_get_thread_num());
#pragma omp for schedule(dynamic, 32)
        for (Eigen::Index j = 0; j < m; ++j) {
            const auto column = b.col(j).tail(m - j).cwiseAbs();
            own(j) += column.sum();
            own.tail(m - j - 1) += column.tail(m - j - 1);
        }
    }
    return m > 0 ? sums.rowwise().sum().maxCoeff() : 0.0;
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

#ifdef MORVA_KRIGING_WITH_LAPACK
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
#endif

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
    bool lapack = false;
#ifdef MORVA_KRIGING_WITH_LAPACK
    const bool fits = n < INT_MAX / 2;
    lapack = fits && (backend == Backend::Lapack || (backend == Backend::Automatic && DenseLuSolver::optimisedLapackAvailable()));
#else
    (void)backend;
#endif
    result.backend = lapack ? Backend::Lapack : Backend::Eigen;
    if (n <= k) {
        result.outcome = Outcome::DriftDegenerate; // no room left once the drift is fixed
        return result;
    }
    const DriftBasis q = driftBasis(a.block(0, n, n, k));
    if (!(q.reciprocalCondition >= kMinDriftReciprocalCondition)) {
        result.outcome = Outcome::DriftDegenerate;
        return result;
    }

    // The drift's least-squares part c0 of y is taken out first, the subtraction in extended
    // precision: the rounding of the projections below is then relative to what the drift
    // cannot represent, not to y (an affine y gives w = 0 to the last digits).
    const Eigen::MatrixXd drift0 =
        q.G * q.R.triangularView<Eigen::Upper>().solve(applyQTransposed(q, b.topRows(n)).topRows(k));
    const Eigen::MatrixXd residual = driftResidual(b.topRows(n), a.block(0, n, n, k), drift0);
    // g = Q^T y; -B z = -g2 (the factor is of -B); R cs = g1 - C z with C the first k rows
    // of Q^T A Q right of column k (held below them); c = c0 + G cs; w = Q [0; z].
    const Eigen::MatrixXd g = applyQTransposed(q, residual);
    Eigen::MatrixXd z = -g.bottomRows(n - k);

    auto top = a.topLeftCorner(n, n);
    const Eigen::VectorXd diagonal = top.diagonal();
    transformLower(top, q);
    auto reduced = top.bottomRightCorner(n - k, n - k);
    const double anorm = symmetricOneNorm(reduced);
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
        Factorised f;
#ifdef MORVA_KRIGING_WITH_LAPACK
        f = lapack ? factoriseLapack(reduced, anorm) : factoriseEigen(reduced);
#else
        f = factoriseEigen(reduced);
#endif
        if (!f.definite || !(f.reciprocalCondition >= minReciprocalCondition)) {
            restoreLower(top, diagonal);
            result.outcome = f.definite ? Outcome::BadlyConditioned : Outcome::NotDefinite;
            result.reciprocalCondition = f.definite ? f.reciprocalCondition : 0.0;
            return result;
        }
        result.reciprocalCondition = f.reciprocalCondition;
#ifdef MORVA_KRIGING_WITH_LAPACK
        if (lapack)
            solveLapack(reduced, z);
        else
            solveEigen(reduced, z);
#else
        solveEigen(reduced, z);
#endif
    }
    const Eigen::MatrixXd coupling = top.block(k, 0, n - k, k).transpose() * z;
    const Eigen::MatrixXd scaledDrift =
        q.R.triangularView<Eigen::Upper>().solve(g.topRows(k) - coupling);
    Eigen::MatrixXd y = Eigen::MatrixXd::Zero(n, b.cols());
    y.bottomRows(n - k) = z;
    b.topRows(n) = applyQ(q, y);
    b.bottomRows(k) = drift0 + q.G * scaledDrift;
    result.outcome = Outcome::Solved;
    return result;
}

} // namespace morva
