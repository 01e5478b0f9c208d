#include "kriging/ImplicitDistanceSolver.h"

#include "kriging/DistanceOperator.h"
#include "kriging/DriftBasis.h"
#include "kriging/KrigingKernel.h"
#include "kriging/MixedPrecisionCholesky.h"
#include "kriging/ReusedSolverMemory.h"
#include "kriging/TiledCholesky.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace morva {

namespace {

// The true residual of the whole system may exceed eps |A| |w| by this factor: a double
// precision LU decomposition of these systems leaves up to about ten.
constexpr double kResidualFactor = 64.0;

} // namespace

std::size_t ImplicitDistanceSolver::workingBytes(Eigen::Index n)
{
    const auto m = static_cast<std::size_t>(n > 1 ? n - 1 : 0);
    return sizeof(float) * m * m;
}

ImplicitDistanceSolver::Result
ImplicitDistanceSolver::solve(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                              Eigen::Ref<Eigen::MatrixXd> b, DenseLuSolver::Backend backend,
                              double minReciprocalCondition, DriftCholeskySolver::Precision precision)
{
    const Eigen::Index n = sources.rows();
    if (sources.cols() != 3 || nuggets.size() != n || b.rows() != n)
        throw std::invalid_argument("ImplicitDistanceSolver: three-dimensional points, a nugget each and a "
                                    "right-hand side of as many rows are needed");
    Result result;
    const bool lapack = DenseLuSolver::usesLapack(backend, n);
    result.backend = lapack ? DenseLuSolver::Backend::Lapack : DenseLuSolver::Backend::Eigen;
    const Eigen::Index m = n - 1;
    const Eigen::Index d = b.cols();
    if (m < 1 || d == 0)
        return result;
    const detail::DriftBasis q = detail::driftBasis(Eigen::MatrixXd::Ones(n, 1));
    DistanceOperator a(sources, nuggets);

    // The first column of Q^T A Q: its corner a and the coupling c.
    Eigen::MatrixXd first = Eigen::MatrixXd::Zero(n, 1);
    first(0, 0) = 1.0;
    const Eigen::VectorXd column = a.transformedProduct(q, first).col(0);
    ++result.products;
    const double corner = column(0);
    const Eigen::VectorXd coupling = column.tail(m);

    const Eigen::MatrixXd g = detail::applyQTransposed(q, b);
    Eigen::MatrixXd zh(m, d + 1);
    const auto setRightHandSide = [&] {
        zh.leftCols(d) = -g.bottomRows(m);
        zh.col(d) = -coupling;
    };
    setRightHandSide();
    using Precision = DriftCholeskySolver::Precision;
    bool reduced = false;
    if (precision != Precision::Double) {
        Eigen::MatrixXf own;
        Eigen::Map<Eigen::MatrixXf> lower = ReusedSolverMemory::square(m, own);
        a.reducedLower(q, lower);
        const double anorm = MixedPrecisionCholesky::symmetricOneNorm(lower);
        const MixedPrecisionCholesky::Result mixed = MixedPrecisionCholesky::solve(
            lower, anorm,
            [&](const Eigen::MatrixXd& x, Eigen::MatrixXd& out) {
                Eigen::MatrixXd e = Eigen::MatrixXd::Zero(n, x.cols());
                e.bottomRows(m) = x;
                out = -a.transformedProduct(q, e).bottomRows(m);
            },
            zh, lapack);
        result.products += mixed.products;
        result.reciprocalCondition = mixed.reciprocalCondition;
        reduced = mixed.solved && mixed.reciprocalCondition >= minReciprocalCondition;
    }
    if (!reduced && lapack && precision != Precision::Mixed) {
        // The single precision factor could not serve (the reduced system too badly conditioned
        // for it, or not definite in single precision): the same system factorised in double
        // precision, still half the work of the LU decomposition of the whole system.
        setRightHandSide();
        Eigen::MatrixXd lower(m, m);
        adviseHugePages(lower);
        a.reducedLower(q, lower);
        const double anorm = MixedPrecisionCholesky::symmetricOneNorm(Eigen::Ref<const Eigen::MatrixXd>(lower));
        if (!TiledCholesky<double>::factorise(lower))
            return result;
        result.mixedPrecision = false;
        result.reciprocalCondition = TiledCholesky<double>::reciprocalCondition(lower, anorm);
        if (!(result.reciprocalCondition >= minReciprocalCondition))
            return result;
        TiledCholesky<double>::solve(lower, zh.data(), static_cast<int>(zh.outerStride()), static_cast<int>(d + 1));
        reduced = zh.allFinite();
    }
    if (!reduced)
        return result;

    const auto z = zh.leftCols(d);
    const auto h = zh.col(d);
    const double taken = coupling.dot(h);
    const double schur = corner - taken;
    // A singular (or indefinite) system shows as a Schur complement lost in the rounding of its terms.
    if (!(schur > 64.0 * std::numeric_limits<double>::epsilon() * (std::abs(corner) + std::abs(taken))))
        return result;
    Eigen::MatrixXd u(n, d);
    u.row(0) = (g.row(0) - coupling.transpose() * z) / schur;
    u.bottomRows(m) = z - h * u.row(0);
    Eigen::MatrixXd w = detail::applyQ(q, u);

    // The whole system's residual, against what a double factorisation leaves: eps |A| |w|,
    // |A| the largest row sum of absolute values (distances are not negative).
    const Eigen::MatrixXd check = a.product(w);
    const Eigen::MatrixXd rowSums = a.product(Eigen::MatrixXd::Ones(n, 1));
    result.products += 2;
    const double norm = rowSums.cwiseAbs().maxCoeff() + 2.0 * nuggets.abs().maxCoeff();
    const double tolerance = kResidualFactor * std::numeric_limits<double>::epsilon() * norm;
    for (Eigen::Index c = 0; c < d; ++c)
        if (!((b.col(c) - check.col(c)).cwiseAbs().maxCoeff() <= tolerance * w.col(c).cwiseAbs().maxCoeff()))
            return result;
    b = w;
    result.solved = true;
    return result;
}

} // namespace morva
