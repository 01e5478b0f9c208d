#include "kriging/ImplicitDriftSolver.h"

#include "kriging/DriftBasis.h"
#include "kriging/EuclideanFieldEvaluator.h"
#include "kriging/KrigingKernel.h"
#include "kriging/MixedPrecisionCholesky.h"
#include "vtkMORVAFilters/InstructionSetClones.h"

#include <omp.h>

#include <climits>
#include <cmath>
#include <stdexcept>

namespace morva {

namespace {

constexpr Eigen::Index kDrift = 4; // constant and three coordinates

// Column j (j >= 4) of -(A - Y V^T - V Y^T), rows j to n - 1, rounded to single precision; the
// diagonal entry is left for the caller (it holds the nugget, not a distance). Y and V are
// n x 4 and the points n x 3, column-major.
MORVA_INSTRUCTION_SET_CLONES
void reducedColumn(const double* __restrict s, const double* __restrict y, const double* __restrict v, long n, long j,
                   float* __restrict out)
{
    const double xj = s[j], yj = s[n + j], zj = s[2 * n + j];
    const double v0 = v[j], v1 = v[n + j], v2 = v[2 * n + j], v3 = v[3 * n + j];
    const double y0 = y[j], y1 = y[n + j], y2 = y[2 * n + j], y3 = y[3 * n + j];
#pragma omp simd
    for (long i = j + 1; i < n; ++i) {
        const double dx = s[i] - xj, dy = s[n + i] - yj, dz = s[2 * n + i] - zj;
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double t = (y[i] * v0 + y[n + i] * v1 + y[2 * n + i] * v2 + y[3 * n + i] * v3)
                         + (v[i] * y0 + v[n + i] * y1 + v[2 * n + i] * y2 + v[3 * n + i] * y3);
        out[i - j] = static_cast<float>(t - r);
    }
}

// The distance matrix of the points with the nuggets on its diagonal, by its products only.
class DistanceOperator
{
public:
    DistanceOperator(const Eigen::MatrixXd& points, const Eigen::ArrayXd& nuggets) : m_points(points), m_nuggets(nuggets)
    {
    }

    // A u for u of n x d, three columns at a time (the evaluator's packed path).
    Eigen::MatrixXd product(const Eigen::MatrixXd& u)
    {
        const Eigen::Index n = m_points.rows();
        Eigen::MatrixXd out(n, u.cols());
        Eigen::MatrixXd weights(n, 3), part(n, 3);
        for (Eigen::Index c = 0; c < u.cols(); c += 3) {
            const Eigen::Index width = std::min<Eigen::Index>(3, u.cols() - c);
            weights.setZero();
            weights.leftCols(width) = u.middleCols(c, width);
            m_evaluator.build(m_points, weights, false);
            m_evaluator.evaluate(m_points, 0, part, 0, n, false);
            out.middleCols(c, width) = part.leftCols(width);
        }
        // The evaluated distance of a point to itself is exactly zero: the diagonal is the nugget.
        out += m_nuggets.matrix().asDiagonal() * u;
        return out;
    }

private:
    const Eigen::MatrixXd& m_points;
    const Eigen::ArrayXd& m_nuggets;
    EuclideanFieldEvaluator m_evaluator;
};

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
    bool lapack = false;
#ifdef MORVA_KRIGING_WITH_LAPACK
    lapack = n < INT_MAX / 2
             && (backend == DenseLuSolver::Backend::Lapack
                 || (backend == DenseLuSolver::Backend::Automatic && DenseLuSolver::optimisedLapackAvailable()));
#else
    (void)backend;
#endif
    result.backend = lapack ? DenseLuSolver::Backend::Lapack : DenseLuSolver::Backend::Eigen;
    const Eigen::Index m = n - k;
    const Eigen::Index d = b.cols();
    if (m < 1 || d == 0)
        return result;
    Eigen::MatrixXd p(n, k);
    p.col(0).setOnes();
    p.rightCols(3) = sources;
    const detail::DriftBasis q = detail::driftBasis(p);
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
        return detail::applyQTransposed(q, a.product(detail::applyQ(q, e)));
    };

    const Eigen::MatrixXd y = detail::twoSidedUpdate(q, a.product(q.V));
    Eigen::MatrixXf lower(m, m);
    adviseHugePages(lower.data(), sizeof(float) * static_cast<std::size_t>(lower.size()));
    const double* s = sources.data();
    const double* yd = y.data();
    const double* vd = q.V.data();
#pragma omp parallel for schedule(dynamic, 16)
    for (Eigen::Index j = k; j < n; ++j) {
        float* column = lower.col(j - k).data() + (j - k);
        reducedColumn(s, yd, vd, static_cast<long>(n), static_cast<long>(j), column);
        const double t = 2.0 * y.row(j).dot(q.V.row(j));
        column[0] = static_cast<float>(t - nuggets(j));
    }
    const double anorm = MixedPrecisionCholesky::symmetricOneNorm(lower);

    Eigen::MatrixXd z = -g.bottomRows(m);
    const MixedPrecisionCholesky::Result mixed = MixedPrecisionCholesky::solve(
        lower, anorm, [&](const Eigen::MatrixXd& x, Eigen::MatrixXd& out) { out = -transformedProduct(x).bottomRows(m); },
        z, lapack);
    result.products = mixed.products;
    result.reciprocalCondition = mixed.reciprocalCondition;
    if (!mixed.solved || !(mixed.reciprocalCondition >= minReciprocalCondition))
        return result;
    lower.resize(0, 0);

    // R cs = g1 - C z, C z the first k rows of Q^T A Q [0; z]; c = c0 + G cs; w = Q [0; z].
    const Eigen::MatrixXd coupling = transformedProduct(z).topRows(k);
    ++result.products;
    const Eigen::MatrixXd scaledDrift = q.R.triangularView<Eigen::Upper>().solve(g.topRows(k) - coupling);
    Eigen::MatrixXd e = Eigen::MatrixXd::Zero(n, d);
    e.bottomRows(m) = z;
    b.topRows(n) = detail::applyQ(q, e);
    b.bottomRows(k) = drift0 + q.G * scaledDrift;
    result.solved = true;
    return result;
}

} // namespace morva
