/*
 * Solves a kriging system with a constant and linear drift by splitting off the drift through an
 * orthogonal basis Q, so that a symmetric system of n - 4 rows remains. That one is factorised in
 * single precision and refined with products computed from the points. The drift coefficients
 * follow by back-substitution. The right-hand side is overwritten with weights and coefficients on
 * success alone; each unsolved return leaves it as given, so the caller can try another solver.
 */
#include "kriging/ImplicitDriftSolver.h"

#include "kriging/DriftBasis.h"
#include "kriging/DistanceOperator.h"
#include "kriging/KrigingKernel.h"
#include "kriging/MixedPrecisionCholesky.h"
#include "kriging/ReusedSolverMemory.h"

#include <stdexcept>

namespace morva {

namespace {

constexpr Eigen::Index kDrift = 4; // constant and three coordinates

} // namespace

ImplicitDriftSolver::Result ImplicitDriftSolver::solve(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                                                       Eigen::Ref<Eigen::MatrixXd> b, DenseLuSolver::Backend backend,
                                                       double minReciprocalCondition)
{
    const Eigen::Index n = sources.rows();
    const Eigen::Index k = kDrift;
    if (sources.cols() != 3 || nuggets.size() != n || b.rows() != n + k)
        throw std::invalid_argument("ImplicitDriftSolver: three-dimensional points, a nugget each and a right-hand "
                                    "side of as many rows as the system are needed");
    if (!(b.bottomRows(k).array() == 0.0).all())
        throw std::invalid_argument("ImplicitDriftSolver: the drift rows of the right-hand side must be zero");

    Result result;
    const bool lapack = DenseLuSolver::usesLapack(backend, n);
    result.backend = lapack ? DenseLuSolver::Backend::Lapack : DenseLuSolver::Backend::Eigen;
    const Eigen::Index m = n - k;
    const Eigen::Index d = b.cols();
    // Four points leave m = 0 and five leave m = 1, so five is the smallest set solved here.
    if (m < 1 || d == 0)
        return result;
    Eigen::MatrixXd p(n, k);
    p.col(0).setOnes();
    p.rightCols(3) = sources;
    const detail::DriftBasis q = detail::driftBasis(p);
    // Written as a negated >= so that a NaN condition is refused too.
    if (!(q.reciprocalCondition >= detail::kMinDriftReciprocalCondition))
        return result;

    // As DriftCholeskySolver: the drift's least-squares part first, g = Q^T (y - P c0).
    const Eigen::MatrixXd drift0 = detail::driftLeastSquares(q, b.topRows(n));
    const Eigen::MatrixXd g = detail::applyQTransposed(q, detail::driftResidual(b.topRows(n), p, drift0));

    DistanceOperator a(sources, nuggets);
    // Q^T A Q [0; x] for x of m x d.
    auto transformedProduct = [&](const Eigen::MatrixXd& x) {
        Eigen::MatrixXd e = Eigen::MatrixXd::Zero(n, x.cols());
        e.bottomRows(m) = x;
        return a.transformedProduct(q, e);
    };

    Eigen::MatrixXf own;
    Eigen::Map<Eigen::MatrixXf> lower = ReusedSolverMemory::square(m, own);
    a.reducedLower(q, lower);
    const double anorm = MixedPrecisionCholesky::symmetricOneNorm(lower);

    // Both sides carry a minus sign: the operator below returns -(Q^T A Q) x, so the right-hand
    // side must be -g for z to be the same. Changing one sign alone flips the weights.
    Eigen::MatrixXd z = -g.bottomRows(m);
    const MixedPrecisionCholesky::Result mixed = MixedPrecisionCholesky::solve(
        lower, anorm,
        [&](const Eigen::MatrixXd& x, Eigen::MatrixXd& out) { out = -transformedProduct(x).bottomRows(m); }, z, lapack);
    result.products = mixed.products;
    result.reciprocalCondition = mixed.reciprocalCondition;
    if (!mixed.solved || !(mixed.reciprocalCondition >= minReciprocalCondition))
        return result;
    // From here on lower must not be read, as it may map the memory given back.
    own.resize(0, 0);

    // R cs = g1 - C z, C z the first k rows of Q^T A Q [0; z]; c = c0 + G cs; w = Q [0; z].
    const Eigen::MatrixXd coupling = transformedProduct(z).topRows(k);
    ++result.products;
    // The top k rows of the transformed system still hold the drift, coupled to z, so z has to be
    // final before this triangular solve.
    const Eigen::MatrixXd scaledDrift = q.R.triangularView<Eigen::Upper>().solve(g.topRows(k) - coupling);
    Eigen::MatrixXd e = Eigen::MatrixXd::Zero(n, d);
    e.bottomRows(m) = z;
    b.topRows(n) = detail::applyQ(q, e);
    b.bottomRows(k) = drift0 + q.G * scaledDrift;
    result.solved = true;
    return result;
}

} // namespace morva
