#include "kriging/DistanceOperator.h"

#include "kriging/KrigingKernel.h"
#include "korpo/InstructionSetClones.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morva {

namespace {

// Column j (j >= K) of -(A - Y V^T - V Y^T), rows j + 1 to n - 1, rounded to single precision
// into out[1..]; the diagonal entry is left for the caller (it holds the nugget, not a
// distance). Y and V are n x K and the points n x 3, column-major.
template <int K, typename Out>
MORVA_INSTRUCTION_SET_CLONES void reducedColumn(const double* __restrict s, const double* __restrict y,
                                                const double* __restrict v, long n, long j, Out* __restrict out)
{
    const double xj = s[j], yj = s[n + j], zj = s[2 * n + j];
    double vj[K], yjk[K];
    for (int c = 0; c < K; ++c) {
        vj[c] = v[c * n + j];
        yjk[c] = y[c * n + j];
    }
#pragma omp simd
    for (long i = j + 1; i < n; ++i) {
        const double dx = s[i] - xj, dy = s[n + i] - yj, dz = s[2 * n + i] - zj;
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        double t1 = 0.0, t2 = 0.0;
        for (int c = 0; c < K; ++c) {
            t1 += y[c * n + i] * vj[c];
            t2 += v[c * n + i] * yjk[c];
        }
        out[i - j] = static_cast<Out>((t1 + t2) - r);
    }
}

} // namespace

DistanceOperator::DistanceOperator(const Eigen::MatrixXd& points, const Eigen::ArrayXd& nuggets)
    : m_points(points), m_nuggets(nuggets)
{
}

// Three columns at a time (the evaluator's packed path).
Eigen::MatrixXd DistanceOperator::product(const Eigen::MatrixXd& u)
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

Eigen::MatrixXd DistanceOperator::transformedProduct(const detail::DriftBasis& q, const Eigen::MatrixXd& x)
{
    return detail::applyQTransposed(q, product(detail::applyQ(q, x)));
}

template <typename Matrix>
void DistanceOperator::fillReducedLower(const detail::DriftBasis& q, Eigen::Ref<Matrix> lower)
{
    using Out = typename Matrix::Scalar;
    const Eigen::Index n = m_points.rows();
    const Eigen::Index k = q.V.cols();
    if (m_points.cols() != 3 || (k != 1 && k != 4) || lower.rows() != n - k || lower.cols() != n - k)
        throw std::invalid_argument("DistanceOperator: three-dimensional points and a drift basis of 1 or 4 columns");
    const Eigen::MatrixXd y = detail::twoSidedUpdate(q, product(q.V));
    const double* s = m_points.data();
    const double* yd = y.data();
    const double* vd = q.V.data();
#pragma omp parallel for schedule(dynamic, 16)
    for (Eigen::Index j = k; j < n; ++j) {
        Out* column = lower.col(j - k).data() + (j - k);
        if (k == 1)
            reducedColumn<1>(s, yd, vd, static_cast<long>(n), static_cast<long>(j), column);
        else
            reducedColumn<4>(s, yd, vd, static_cast<long>(n), static_cast<long>(j), column);
        const double t = 2.0 * y.row(j).dot(q.V.row(j));
        column[0] = static_cast<Out>(t - m_nuggets(j));
    }
}

void DistanceOperator::reducedLower(const detail::DriftBasis& q, Eigen::Ref<Eigen::MatrixXf> lower)
{
    fillReducedLower<Eigen::MatrixXf>(q, lower);
}

void DistanceOperator::reducedLower(const detail::DriftBasis& q, Eigen::Ref<Eigen::MatrixXd> lower)
{
    fillReducedLower<Eigen::MatrixXd>(q, lower);
}

} // namespace morva
