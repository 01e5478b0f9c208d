/*
 * Sums, at each requested point, the distances to the control points times their weights, and
 * optionally adds an affine drift and the point's own coordinates. A build call comes first and
 * fills the state that evaluate reads: three-dimensional sources go into one aligned, zero-padded
 * buffer, other dimensions into plain matrices. evaluate then works either on groups of four
 * points through a vectorised kernel, or point by point with Eigen expressions. Both routes
 * overwrite the requested rows of a result the caller has already sized, and both use threads only
 * for large jobs.
 */
#include "kriging/EuclideanFieldEvaluator.h"

#include "kriging/FastDistanceSum.h"
#include "korpo/InstructionSetClones.h"

#include <omp.h>

#include <cmath>
#include <new>

namespace morva {

namespace {

constexpr Eigen::Index kLane = 8; // doubles per cache line
// Below this many kernel terms the evaluation is too short to pay for waking the threads.
constexpr Eigen::Index kParallelTerms = Eigen::Index(1) << 20;

// Sum over the control points of |p - s_j| W_j for four points at once, C (3 or 4) weight
// columns. The loop over j is vectorised; the sums stay in registers, each in the same order
// whatever C, so that a column's bits do not depend on the columns beside it.
template <int C>
MORVA_ALWAYS_INLINE void sumsOfFour(const double* __restrict sx, const double* __restrict sy,
                                    const double* __restrict sz, const double* const* __restrict w, long n,
                                    const double* __restrict p, double* __restrict f)
{
    const double* __restrict w0 = w[0];
    const double* __restrict w1 = w[1];
    const double* __restrict w2 = w[2];
    // With three columns this repeats w2 instead of reading w[3], which the caller sets to null;
    // u3 is then the constant 0 and w3 is not dereferenced.
    const double* __restrict w3 = w[C - 1];
    const double x0 = p[0], y0 = p[1], z0 = p[2];
    const double x1 = p[3], y1 = p[4], z1 = p[5];
    const double x2 = p[6], y2 = p[7], z2 = p[8];
    const double x3 = p[9], y3 = p[10], z3 = p[11];
    // The first digit is the point of the group, the second the weight column: a21 belongs to
    // point 2, column 1.
    double a00 = 0, a01 = 0, a02 = 0, a03 = 0, a10 = 0, a11 = 0, a12 = 0, a13 = 0;
    double a20 = 0, a21 = 0, a22 = 0, a23 = 0, a30 = 0, a31 = 0, a32 = 0, a33 = 0;
#pragma omp simd reduction(+ : a00, a01, a02, a03, a10, a11, a12, a13, a20, a21, a22, a23, a30, a31, a32, a33)
    // n is the padded column length, so the loop also runs over the padding; its weights are zero
    // and add nothing for finite coordinates.
    for (long j = 0; j < n; ++j) {
        const double sxj = sx[j], syj = sy[j], szj = sz[j];
        const double u0 = w0[j], u1 = w1[j], u2 = w2[j];
        [[maybe_unused]] const double u3 = C == 4 ? w3[j] : 0.0;
        double dx = sxj - x0, dy = syj - y0, dz = szj - z0;
        double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        a00 += r * u0;
        a01 += r * u1;
        a02 += r * u2;
        if constexpr (C == 4)
            a03 += r * u3;
        dx = sxj - x1;
        dy = syj - y1;
        dz = szj - z1;
        r = std::sqrt(dx * dx + dy * dy + dz * dz);
        a10 += r * u0;
        a11 += r * u1;
        a12 += r * u2;
        if constexpr (C == 4)
            a13 += r * u3;
        dx = sxj - x2;
        dy = syj - y2;
        dz = szj - z2;
        r = std::sqrt(dx * dx + dy * dy + dz * dz);
        a20 += r * u0;
        a21 += r * u1;
        a22 += r * u2;
        if constexpr (C == 4)
            a23 += r * u3;
        dx = sxj - x3;
        dy = syj - y3;
        dz = szj - z3;
        r = std::sqrt(dx * dx + dy * dy + dz * dz);
        a30 += r * u0;
        a31 += r * u1;
        a32 += r * u2;
        if constexpr (C == 4)
            a33 += r * u3;
    }
    // f is packed by point with C values each, so its layout changes with C: point 2, column 1
    // lands in f[7] for three columns and in f[9] for four.
    const double sums[4][4] = {{a00, a01, a02, a03}, {a10, a11, a12, a13}, {a20, a21, a22, a23}, {a30, a31, a32, a33}};
    for (int q = 0; q < 4; ++q)
        for (int c = 0; c < C; ++c)
            f[C * q + c] = sums[q][c];
}

// The sums of three and of four columns, one copy per instruction set each.
MORVA_INSTRUCTION_SET_CLONES
void kernelFour(const double* sx, const double* sy, const double* sz, const double* const* w, long n, const double* p,
                double* f)
{
    sumsOfFour<3>(sx, sy, sz, w, n, p, f);
}

MORVA_INSTRUCTION_SET_CLONES
void kernelFourColumns(const double* sx, const double* sy, const double* sz, const double* const* w, long n,
                       const double* p, double* f)
{
    sumsOfFour<4>(sx, sy, sz, w, n, p, f);
}

// The same levels as the clones, resolved by the same loader mechanism: the name of the copy
// that runs.
#if MORVA_HAS_INSTRUCTION_SET_CLONES
__attribute__((target("default"))) const char* copyName()
{
    return "baseline";
}
__attribute__((target("arch=x86-64-v3"))) const char* copyName()
{
    return "x86-64-v3";
}
__attribute__((target("arch=x86-64-v4"))) const char* copyName()
{
    return "x86-64-v4";
}
#else
const char* copyName()
{
    return "portable";
}
#endif

} // namespace

const char* EuclideanFieldEvaluator::kernelCopy()
{
    return copyName();
}

bool EuclideanFieldEvaluator::refinedRootsAvailable()
{
    // The static is initialised once, even if several threads arrive together; later calls reuse
    // the answer.
    static const bool available = detail::fastDistanceSumAvailable();
    return available;
}

void EuclideanFieldEvaluator::clear()
{
    // evaluate chooses its path by whether m_packed is set, so a buffer left from an earlier
    // three-dimensional build would send another dimension down the packed path.
    m_packed.reset();
    m_count = m_dimension = m_stride = m_columns = 0;
    m_drift = false;
    m_driftWeights.resize(0, 0);
    m_sources.resize(0, 0);
    m_weights.resize(0, 0);
}

// weights holds one row per control point and, with drift, d + 1 more: the constant first, then
// one row per coordinate. 100 control points in three dimensions with drift therefore need a 104 x
// 3 matrix. A shape that does not fit is not reported; the evaluator just stays cleared.
void EuclideanFieldEvaluator::build(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights, bool drift)
{
    clear();
    const Eigen::Index n = sources.rows();
    const Eigen::Index d = sources.cols();
    const Eigen::Index k = drift ? d + 1 : 0;
    if (d == 0 || weights.rows() != n + k || weights.cols() != d)
        return;
    if (d == 3) {
        pack(sources, weights, 3);
    } else {
        m_sources = sources;
        m_weights = weights.topRows(n);
    }
    m_driftWeights = weights.bottomRows(k);
    // The count is set only after the allocations, so if one of them throws, m_count is still the
    // zero left by clear().
    m_count = n;
    m_dimension = d;
    m_drift = drift;
}

// Takes four independent weight columns for three-dimensional sources, without drift: clear() has
// left m_drift false. As in build, a wrong shape leaves the cleared state.
void EuclideanFieldEvaluator::buildFourColumns(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights)
{
    clear();
    const Eigen::Index n = sources.rows();
    if (sources.cols() != 3 || weights.rows() != n || weights.cols() != 4)
        return;
    pack(sources, weights, 4);
    m_driftWeights.resize(0, 4);
    m_count = n;
    m_dimension = 3;
}

// Stores x, y, z and then the weight columns one after another, each padded to a multiple of eight
// doubles so that every column starts on a 64-byte boundary. For n = 13 and three weight columns
// the stride is 16, the width 6 and the buffer 96 doubles, or 768 bytes.
void EuclideanFieldEvaluator::pack(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights, Eigen::Index columns)
{
    const Eigen::Index n = sources.rows();
    const Eigen::Index stride = ((n + kLane - 1) / kLane) * kLane;
    const Eigen::Index width = 3 + columns;
    // The size must be a multiple of the 64-byte alignment, which the rounded stride ensures; the
    // lower bound of one lane avoids a zero-byte request when n is 0.
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(width * std::max<Eigen::Index>(stride, kLane));
    double* packed = static_cast<double*>(std::aligned_alloc(64, bytes));
    if (packed == nullptr)
        throw std::bad_alloc();
    m_packed.reset(packed);
    for (Eigen::Index c = 0; c < width; ++c) {
        double* column = packed + c * stride;
        // The padding gets zero weights as well as zero coordinates, which lets the kernels run
        // over the full stride without a special tail.
        for (Eigen::Index j = 0; j < stride; ++j)
            column[j] = j < n ? (c < 3 ? sources(j, c) : weights(j, c - 3)) : 0.0;
    }
    m_stride = stride;
    m_columns = columns;
}

void EuclideanFieldEvaluator::evaluate(const Eigen::MatrixXd& points, Eigen::Index pointsFirst, Eigen::MatrixXd& result,
                                       Eigen::Index resultFirst, Eigen::Index count, bool addPoint) const
{
    if (empty() || count <= 0)
        return;
    if (m_packed)
        evaluatePacked(points, pointsFirst, result, resultFirst, count, addPoint);
    else
        evaluateGeneric(points, pointsFirst, result, resultFirst, count, addPoint);
}

void EuclideanFieldEvaluator::evaluatePacked(const Eigen::MatrixXd& points, Eigen::Index pointsFirst,
                                             Eigen::MatrixXd& result, Eigen::Index resultFirst, Eigen::Index count,
                                             bool addPoint) const
{
    const double* base = m_packed.get();
    const double* sx = base;
    const double* sy = base + m_stride;
    const double* sz = base + 2 * m_stride;
    const Eigen::Index columns = m_columns;
    const double* const w[4] = {base + 3 * m_stride, base + 4 * m_stride, base + 5 * m_stride,
                                columns == 4 ? base + 6 * m_stride : nullptr};
    const long n = static_cast<long>(m_stride);
    // Rounded up to whole groups: 10 points make 3 groups, the last with two valid points.
    const Eigen::Index groups = (count + 3) / 4;
    const bool drift = m_drift;
    const Eigen::MatrixXd& dw = m_driftWeights;
    // The real number of control points counts here, not the padded one: 1024 points against 1024
    // control points just reach the threshold.
    const bool large = count * m_count >= kParallelTerms;
    // The refined kernel takes exactly three weight columns, so four-column products use the
    // ordinary one whatever m_roots says.
    const bool refined = columns == 3 && m_roots == Roots::Refined && refinedRootsAvailable();

    // Chunks of a few million terms handed out as threads come free: on a shared machine a
    // thread that loses its core would otherwise hold up its whole static share.
#pragma omp parallel for schedule(dynamic, 64) if (large)
    for (Eigen::Index g = 0; g < groups; ++g) {
        // Declared inside the loop so that each iteration has its own buffers: four points of
        // three coordinates, and up to four sums for each.
        double p[12];
        double f[16];
        const Eigen::Index first = 4 * g;
        const Eigen::Index valid = std::min<Eigen::Index>(4, count - first);
        for (Eigen::Index q = 0; q < 4; ++q) {
            // A short last group repeats its last point.
            const Eigen::Index row = pointsFirst + first + std::min(q, valid - 1);
            for (int c = 0; c < 3; ++c)
                p[3 * q + c] = points(row, c);
        }
        if (refined)
            detail::fastDistanceSumFour(sx, sy, sz, w[0], w[1], w[2], n, p, f);
        else if (columns == 4)
            kernelFourColumns(sx, sy, sz, w, n, p, f);
        else
            kernelFour(sx, sy, sz, w, n, p, f);
        // Only valid points are written back. With 10 points the last group loads rows 8, 9, 9, 9
        // but stores two results, so no row beyond the requested range is touched and no two
        // groups write the same row.
        for (Eigen::Index q = 0; q < valid; ++q) {
            const Eigen::Index out = resultFirst + first + q;
            for (Eigen::Index c = 0; c < columns; ++c) {
                double v = f[columns * q + c];
                if (drift)
                    v += dw(0, c) + p[3 * q] * dw(1, c) + p[3 * q + 1] * dw(2, c) + p[3 * q + 2] * dw(3, c);
                // p has three coordinates per point, so a fourth column has none to add; without
                // the test it would read the next point's x, or past the end of p for the last
                // point.
                if (addPoint && c < 3)
                    v += p[3 * q + c];
                result(out, c) = v;
            }
        }
    }
}

void EuclideanFieldEvaluator::evaluateGeneric(const Eigen::MatrixXd& points, Eigen::Index pointsFirst,
                                              Eigen::MatrixXd& result, Eigen::Index resultFirst, Eigen::Index count,
                                              bool addPoint) const
{
    const Eigen::Index n = m_count;
    const Eigen::Index d = m_dimension;
    const bool parallel = count * n >= kParallelTerms;
    // One row of buffers per thread, allocated here: a shortage is then a std::bad_alloc for
    // the caller, not a failure inside the parallel region.
    const Eigen::Index threads = parallel ? omp_get_max_threads() : 1;
    // Each thread needs one distance per control point, plus a row whose first d entries hold the
    // point and last d the result.
    Eigen::MatrixXd phiRows(threads, n);
    Eigen::MatrixXd rows(threads, 2 * d);
#pragma omp parallel if (parallel)
    {
        // The team is no larger than omp_get_max_threads(), and a serial region has only thread 0,
        // so t stays within the rows allocated above.
        const Eigen::Index t = omp_get_thread_num();
        auto phi = phiRows.row(t);
        auto p = rows.row(t).head(d);
        auto f = rows.row(t).tail(d);
#pragma omp for schedule(static)
        for (Eigen::Index k = 0; k < count; ++k) {
            p = points.row(pointsFirst + k);
            for (Eigen::Index j = 0; j < n; ++j)
                phi(j) = (m_sources.row(j) - p).norm();
            // noalias skips Eigen's temporary; it is valid because f shares no storage with phi or
            // the weights, and below none with p, the other half of the same row.
            f.noalias() = phi * m_weights;
            if (m_drift) {
                f += m_driftWeights.row(0);
                // Row 0 of the drift weights was the constant; the remaining d rows multiply the
                // coordinates.
                f.noalias() += p * m_driftWeights.bottomRows(d);
            }
            if (addPoint)
                f += p;
            result.row(resultFirst + k) = f;
        }
    }
}
} // namespace morva
