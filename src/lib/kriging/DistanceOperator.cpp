#include "kriging/DistanceOperator.h"

#include "kriging/KrigingKernel.h"
#include "korpo/InstructionSetClones.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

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

// The four weight columns and the four sums of a product, each a column of `stride` doubles.
struct Columns
{
    const double* u0;
    const double* u1;
    const double* u2;
    const double* u3;
    double* o0;
    double* o1;
    double* o2;
    double* o3;

    Columns(const double* u, double* out, long stride)
        : u0(u), u1(u + stride), u2(u + 2 * stride), u3(u + 3 * stride), o0(out), o1(out + stride),
          o2(out + 2 * stride), o3(out + 3 * stride)
    {
    }
};

// The point i against the points j of [j0, j1): the distances times u_j summed into row i, and
// times u_i added to row j, each distance computed once for its two entries. The points are
// structure of arrays.
MORVA_ALWAYS_INLINE void oneRow(const double* __restrict x, const double* __restrict y, const double* __restrict z,
                                const Columns& c, long i, long j0, long j1)
{
    const double xi = x[i], yi = y[i], zi = z[i];
    const double v0 = c.u0[i], v1 = c.u1[i], v2 = c.u2[i], v3 = c.u3[i];
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
#pragma omp simd reduction(+ : a0, a1, a2, a3)
    for (long j = j0; j < j1; ++j) {
        const double dx = x[j] - xi, dy = y[j] - yi, dz = z[j] - zi;
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        a0 += r * c.u0[j];
        a1 += r * c.u1[j];
        a2 += r * c.u2[j];
        a3 += r * c.u3[j];
        c.o0[j] += r * v0;
        c.o1[j] += r * v1;
        c.o2[j] += r * v2;
        c.o3[j] += r * v3;
    }
    c.o0[i] += a0;
    c.o1[i] += a1;
    c.o2[i] += a2;
    c.o3[i] += a3;
}

// The same for the two points i and i + 1 at once: each point j is loaded once for both.
MORVA_ALWAYS_INLINE void twoRows(const double* __restrict x, const double* __restrict y, const double* __restrict z,
                                 const Columns& c, long i, long j0, long j1)
{
    const double xa = x[i], ya = y[i], za = z[i], xb = x[i + 1], yb = y[i + 1], zb = z[i + 1];
    const double va0 = c.u0[i], va1 = c.u1[i], va2 = c.u2[i], va3 = c.u3[i];
    const double vb0 = c.u0[i + 1], vb1 = c.u1[i + 1], vb2 = c.u2[i + 1], vb3 = c.u3[i + 1];
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
#pragma omp simd reduction(+ : a0, a1, a2, a3, b0, b1, b2, b3)
    for (long j = j0; j < j1; ++j) {
        const double xj = x[j], yj = y[j], zj = z[j];
        double dx = xj - xa, dy = yj - ya, dz = zj - za;
        const double ra = std::sqrt(dx * dx + dy * dy + dz * dz);
        dx = xj - xb;
        dy = yj - yb;
        dz = zj - zb;
        const double rb = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double w0 = c.u0[j], w1 = c.u1[j], w2 = c.u2[j], w3 = c.u3[j];
        a0 += ra * w0;
        a1 += ra * w1;
        a2 += ra * w2;
        a3 += ra * w3;
        b0 += rb * w0;
        b1 += rb * w1;
        b2 += rb * w2;
        b3 += rb * w3;
        c.o0[j] += ra * va0 + rb * vb0;
        c.o1[j] += ra * va1 + rb * vb1;
        c.o2[j] += ra * va2 + rb * vb2;
        c.o3[j] += ra * va3 + rb * vb3;
    }
    c.o0[i] += a0;
    c.o1[i] += a1;
    c.o2[i] += a2;
    c.o3[i] += a3;
    c.o0[i + 1] += b0;
    c.o1[i + 1] += b1;
    c.o2[i + 1] += b2;
    c.o3[i + 1] += b3;
}

// One tile of the symmetric product: rows [i0, i1) against columns [j0, j1); on the diagonal
// (i0 == j0) only the pairs j > i. u and out hold four columns of `stride`.
MORVA_INSTRUCTION_SET_CLONES void symmetricTile(const double* __restrict x, const double* __restrict y,
                                                const double* __restrict z, const double* u, long stride, long i0,
                                                long i1, long j0, long j1, bool diagonal, double* out)
{
    const Columns c(u, out, stride);
    long i = i0;
    for (; i + 2 <= i1; i += 2) {
        if (diagonal) {
            oneRow(x, y, z, c, i, i + 1, i + 2);
            twoRows(x, y, z, c, i, i + 2, j1);
        } else {
            twoRows(x, y, z, c, i, j0, j1);
        }
    }
    for (; i < i1; ++i)
        oneRow(x, y, z, c, i, diagonal ? i + 1 : j0, j1);
}

// Rows per tile (a multiple of the vector width).
constexpr long kTile = 512;

} // namespace

DistanceOperator::DistanceOperator(const Eigen::MatrixXd& points, const Eigen::ArrayXd& nuggets)
    : m_points(points), m_nuggets(nuggets)
{
}

// Three columns at a time (the evaluator's packed path), four in one pass.
Eigen::MatrixXd DistanceOperator::crossProduct(EuclideanFieldEvaluator& evaluator, const Eigen::MatrixXd& sources,
                                               const Eigen::MatrixXd& u, const Eigen::MatrixXd& targets)
{
    const Eigen::Index n = sources.rows();
    const Eigen::Index t = targets.rows();
    Eigen::MatrixXd out(t, u.cols());
    if (u.cols() == 4 && sources.cols() == 3) {
        evaluator.buildFourColumns(sources, u);
        evaluator.evaluate(targets, 0, out, 0, t, false);
        return out;
    }
    Eigen::MatrixXd weights(n, 3), part(t, 3);
    for (Eigen::Index c = 0; c < u.cols(); c += 3) {
        const Eigen::Index width = std::min<Eigen::Index>(3, u.cols() - c);
        weights.setZero();
        weights.leftCols(width) = u.middleCols(c, width);
        evaluator.build(sources, weights, false);
        evaluator.evaluate(targets, 0, part, 0, t, false);
        out.middleCols(c, width) = part.leftCols(width);
    }
    return out;
}

// Tile rows are dealt to kGroups groups, each summing into its own buffer, and the buffers are
// added in group order: the bits do not depend on the threads or their schedule.
void DistanceOperator::distanceProduct(const Eigen::Ref<const Eigen::MatrixXd>& u, Eigen::MatrixXd& out)
{
    const long n = static_cast<long>(m_points.rows());
    const long stride = (n + 7) / 8 * 8;
    if (m_xyz.rows() != stride) {
        m_xyz = Eigen::MatrixXd::Zero(stride, 3);
        m_xyz.topRows(n) = m_points;
        m_weights = Eigen::MatrixXd::Zero(stride, 4);
    }
    m_weights.topLeftCorner(n, u.cols()) = u;
    m_weights.rightCols(4 - u.cols()).setZero();
    const long tiles = (n + kTile - 1) / kTile;
    const long groups = std::min<long>(kGroups, tiles);
    m_sums.resize(static_cast<std::size_t>(groups));
#pragma omp parallel for schedule(dynamic, 1) if (n >= 2048)
    for (long g = 0; g < groups; ++g) {
        Eigen::MatrixXd& sum = m_sums[static_cast<std::size_t>(g)];
        sum.setZero(stride, 4);
        for (long t = g; t < tiles; t += groups) {
            const long i0 = t * kTile, i1 = std::min(n, i0 + kTile);
            for (long s = t; s < tiles; ++s)
                symmetricTile(m_xyz.col(0).data(), m_xyz.col(1).data(), m_xyz.col(2).data(), m_weights.data(), stride,
                              i0, i1, s * kTile, std::min(n, (s + 1) * kTile), s == t, sum.data());
        }
    }
    out = m_sums[0].topRows(n);
    for (std::size_t g = 1; g < m_sums.size(); ++g)
        out += m_sums[g].topRows(n);
}

// Four columns at a time, each distance computed once for its two entries.
Eigen::MatrixXd DistanceOperator::product(const Eigen::MatrixXd& u)
{
    const Eigen::Index n = m_points.rows();
    Eigen::MatrixXd out(n, u.cols()), part;
    for (Eigen::Index c = 0; c < u.cols(); c += 4) {
        const Eigen::Index width = std::min<Eigen::Index>(4, u.cols() - c);
        distanceProduct(u.middleCols(c, width), part);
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
