#include "kriging/SchwarzPreconditioner.h"

#include "kriging/DistanceOperator.h"
#include "korpo/InstructionSetClones.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t);
void sgetrf_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void sgetrs_(const char* trans, const int* n, const int* nrhs, const float* a, const int* lda, const int* ipiv,
             float* b, const int* ldb, int* info, std::size_t);
void sgecon_(const char* norm, const int* n, const float* a, const int* lda, const float* anorm, float* rcond,
             float* work, int* iwork, int* info, std::size_t);
}

namespace morva {

namespace {

// A patch or coarse system whose estimated reciprocal condition falls below this is singular for
// our purpose (coincident points without nuggets).
constexpr double kMinReciprocalCondition = 1e-14;
// A patch's single precision factors serve while its estimated reciprocal condition stays above
// this; below it their rounding (6e-8 relative) could grow as large as the solve itself, and the
// patch is factorised in double precision. Above it they only steer the iteration a little less
// well: the solution is judged by the products and residuals, in double.
constexpr float kSingleMinReciprocalCondition = 1e-7f;

// A patch's extra points are chosen among this many times as many nearest to its piece's box.
constexpr Eigen::Index kCandidates = 4;

// The farthest-point search runs one short loop per coarse point: on several threads only from
// this many points on, where a loop's work outweighs starting its threads (tens of microseconds,
// a hundred for the nested teams of boxes solved side by side).
constexpr Eigen::Index kParallelFarthest = Eigen::Index(1) << 16;

std::size_t square(Eigen::Index order)
{
    return static_cast<std::size_t>(order) * static_cast<std::size_t>(order);
}

// Column j of the distances between the m points (structure of arrays).
MORVA_INSTRUCTION_SET_CLONES void fillDistances(const double* __restrict x, const double* __restrict y,
                                                const double* __restrict z, Eigen::Index m, Eigen::Index j,
                                                double* __restrict column)
{
    const double xj = x[j], yj = y[j], zj = z[j];
#pragma omp simd
    for (Eigen::Index i = 0; i < m; ++i) {
        const double dx = x[i] - xj, dy = y[i] - yj, dz = z[i] - zj;
        column[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
}

} // namespace

SchwarzPreconditioner::SchwarzPreconditioner(const Eigen::MatrixXd& points, const Eigen::ArrayXd& nuggets)
    : SchwarzPreconditioner(points, nuggets, Options())
{
}

SchwarzPreconditioner::SchwarzPreconditioner(const Eigen::MatrixXd& points, const Eigen::ArrayXd& nuggets,
                                             const Options& options)
    : m_points(points), m_nuggets(nuggets), m_options(options)
{
    const Eigen::Index n = points.rows();
    if (n < 2 || points.cols() != 3 || nuggets.size() != n || options.leafSize < 2)
        return;
    m_lapack = DenseLuSolver::usesLapack(options.backend, n);
    // The patches are factorised and solved side by side: the optimised BLAS must not start
    // threads of its own while the preconditioner lives.
    if (m_lapack && !omp_in_parallel())
        m_blas = std::make_unique<SingleThreadedBlas>();
    std::vector<Eigen::Index> ids(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i)
        ids[static_cast<std::size_t>(i)] = i;
    std::vector<std::pair<Eigen::Index, Eigen::Index>> pieces;
    split(ids, 0, n, pieces);

    m_patches.resize(pieces.size());
    const auto count = static_cast<long>(pieces.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (long p = 0; p < count; ++p)
        gatherPatch(ids, pieces[static_cast<std::size_t>(p)].first, pieces[static_cast<std::size_t>(p)].second,
                    m_patches[static_cast<std::size_t>(p)]);
    // The factors side by side in one block, the coarse system's last. Single precision patches
    // take half the room (two floats a double); one that needs double factors gets its own.
    const Eigen::Index coarse = std::max<Eigen::Index>(2, std::min(options.coarseSize, n / 8));
    if (m_lapack) {
        const bool single = options.singlePatches && !m_patches.empty() && singleFactorsServe(m_patches.front());
        auto room = [single](const Patch& patch) {
            const std::size_t entries = square(static_cast<Eigen::Index>(patch.points.size()) + 1);
            return single ? (entries + 1) / 2 : entries;
        };
        std::size_t doubles = square(coarse + 1);
        for (const Patch& patch : m_patches)
            doubles += room(patch);
        m_factors = std::make_unique<ReusedSolverMemory::Doubles>(doubles);
        double* next = m_factors->data();
        for (Patch& patch : m_patches) {
            if (single)
                patch.single = reinterpret_cast<float*>(next);
            else
                patch.lu = next;
            next += room(patch);
        }
        m_coarse.lu = next;
    }
    bool valid = true;
#pragma omp parallel for schedule(dynamic, 1) reduction(&& : valid)
    for (long p = 0; p < count; ++p)
        valid = factorisePatch(m_patches[static_cast<std::size_t>(p)]) && valid;

    // The coarse points: each the point farthest from those already taken, so that the set
    // covers the points evenly, isolated ones first.
    Eigen::VectorXd nearest = Eigen::VectorXd::Constant(n, std::numeric_limits<double>::infinity());
    Eigen::Index next = 0;
    for (Eigen::Index k = 0; k < coarse; ++k) {
        m_coarse.points.push_back(next);
        const double px = points(next, 0), py = points(next, 1), pz = points(next, 2);
#pragma omp parallel for schedule(static) if (n >= kParallelFarthest)
        for (Eigen::Index i = 0; i < n; ++i) {
            const double dx = points(i, 0) - px, dy = points(i, 1) - py, dz = points(i, 2) - pz;
            nearest(i) = std::min(nearest(i), dx * dx + dy * dy + dz * dz);
        }
        nearest.maxCoeff(&next);
    }
    m_coarse.own = static_cast<Eigen::Index>(m_coarse.points.size());
    valid = valid && factorise(m_coarse);
    m_coarseXyz.resize(m_coarse.own, 3);
    for (Eigen::Index k = 0; k < m_coarse.own; ++k)
        m_coarseXyz.row(k) = points.row(m_coarse.points[static_cast<std::size_t>(k)]);
    m_valid = valid;
}

// Halves the longest side until a piece is small enough; ties in a coordinate are broken by the
// point's index, so the pieces depend on the points only.
void SchwarzPreconditioner::split(std::vector<Eigen::Index>& ids, Eigen::Index first, Eigen::Index last,
                                  std::vector<std::pair<Eigen::Index, Eigen::Index>>& pieces) const
{
    if (last - first <= m_options.leafSize) {
        pieces.emplace_back(first, last);
        return;
    }
    Eigen::Vector3d low = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
    Eigen::Vector3d high = -low;
    for (Eigen::Index k = first; k < last; ++k) {
        const Eigen::Vector3d p = m_points.row(ids[static_cast<std::size_t>(k)]).transpose();
        low = low.cwiseMin(p);
        high = high.cwiseMax(p);
    }
    Eigen::Index axis = 0;
    (high - low).maxCoeff(&axis);
    const Eigen::Index middle = first + (last - first) / 2;
    const auto begin = ids.begin();
    std::nth_element(begin + first, begin + middle, begin + last, [&](Eigen::Index a, Eigen::Index b) {
        const double pa = m_points(a, axis), pb = m_points(b, axis);
        return pa < pb || (pa == pb && a < b);
    });
    split(ids, first, middle, pieces);
    split(ids, middle, last, pieces);
}

// The piece's points, then the other points nearest to them. Candidates are first narrowed by
// their distance to the piece's bounding box (cheap), then ranked by their distance to the
// nearest point of the piece: on a curved surface the box holds much that is not near.
void SchwarzPreconditioner::gatherPatch(const std::vector<Eigen::Index>& ids, Eigen::Index first, Eigen::Index last,
                                        Patch& patch) const
{
    const Eigen::Index n = m_points.rows();
    patch.points.assign(ids.begin() + first, ids.begin() + last);
    patch.own = last - first;
    Eigen::Vector3d low = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
    Eigen::Vector3d high = -low;
    std::vector<char> mine(static_cast<std::size_t>(n), 0);
    for (Eigen::Index i : patch.points) {
        mine[static_cast<std::size_t>(i)] = 1;
        const Eigen::Vector3d p = m_points.row(i).transpose();
        low = low.cwiseMin(p);
        high = high.cwiseMax(p);
    }
    const auto extra = std::min<Eigen::Index>(n - patch.own, std::llround(m_options.overlap * double(patch.own)));
    if (extra <= 0)
        return;
    std::vector<std::pair<double, Eigen::Index>> others;
    others.reserve(static_cast<std::size_t>(n - patch.own));
    for (Eigen::Index i = 0; i < n; ++i) {
        if (mine[static_cast<std::size_t>(i)])
            continue;
        const Eigen::Vector3d p = m_points.row(i).transpose();
        const Eigen::Vector3d outside = (low - p).cwiseMax(p - high).cwiseMax(0.0);
        others.emplace_back(outside.squaredNorm(), i);
    }
    const auto candidates = std::min<std::size_t>(others.size(), static_cast<std::size_t>(kCandidates * extra));
    std::nth_element(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(candidates - 1), others.end());
    others.resize(candidates);
    for (auto& [distance, i] : others) {
        distance = std::numeric_limits<double>::infinity();
        for (Eigen::Index k = 0; k < patch.own; ++k)
            distance = std::min(
                distance, (m_points.row(i) - m_points.row(patch.points[static_cast<std::size_t>(k)])).squaredNorm());
    }
    std::nth_element(others.begin(), others.begin() + (extra - 1), others.end());
    others.resize(static_cast<std::size_t>(extra));
    std::sort(others.begin(), others.end());
    for (const auto& other : others)
        patch.points.push_back(other.second);
}

Eigen::MatrixXd SchwarzPreconditioner::coordinates(const Patch& patch) const
{
    const auto m = static_cast<Eigen::Index>(patch.points.size());
    Eigen::MatrixXd xyz(m, 3);
    for (Eigen::Index i = 0; i < m; ++i)
        xyz.row(i) = m_points.row(patch.points[static_cast<std::size_t>(i)]);
    return xyz;
}

bool SchwarzPreconditioner::factorise(Patch& patch) const
{
    const auto m = static_cast<Eigen::Index>(patch.points.size());
    const Eigen::MatrixXd xyz = coordinates(patch);
    Eigen::MatrixXd own;
    if (!m_lapack)
        own.resize(m + 1, m + 1);
    Eigen::Map<Eigen::MatrixXd> system(m_lapack ? patch.lu : own.data(), m + 1, m + 1);
    for (Eigen::Index j = 0; j < m; ++j) {
        fillDistances(xyz.col(0).data(), xyz.col(1).data(), xyz.col(2).data(), m, j, system.col(j).data());
        system(j, j) = m_nuggets(patch.points[static_cast<std::size_t>(j)]);
        system(m, j) = system(j, m) = 1.0;
    }
    system(m, m) = 0.0;
    if (!m_lapack) {
        patch.eigenLu.compute(system);
        const double rcond = patch.eigenLu.rcond();
        return rcond >= kMinReciprocalCondition && std::isfinite(rcond);
    }
    const int order = static_cast<int>(m + 1);
    double anorm = 0.0;
    for (Eigen::Index j = 0; j <= m; ++j)
        anorm = std::max(anorm, system.col(j).cwiseAbs().sum());
    patch.pivots.resize(static_cast<std::size_t>(order));
    int info = 0;
    dgetrf_(&order, &order, system.data(), &order, patch.pivots.data(), &info);
    if (info != 0)
        return false;
    std::vector<double> work(4 * static_cast<std::size_t>(order));
    std::vector<int> iwork(static_cast<std::size_t>(order));
    double rcond = 0.0;
    dgecon_("1", &order, system.data(), &order, &anorm, &rcond, work.data(), iwork.data(), &info, 1);
    return info == 0 && rcond >= kMinReciprocalCondition && std::isfinite(rcond);
}

Eigen::Index SchwarzPreconditioner::singlePatches() const
{
    return std::count_if(m_patches.begin(), m_patches.end(),
                         [](const Patch& patch) { return patch.single != nullptr; });
}

// The patch's system in single precision where its condition allows; its solves read half the
// memory of the double factors, which the preconditioner's applications wait on.
bool SchwarzPreconditioner::factorisePatch(Patch& patch) const
{
    if (!patch.single)
        return factorise(patch);
    if (factoriseSingle(patch))
        return true;
    // Too ill-conditioned for single precision: double factors, in room of its own.
    patch.single = nullptr;
    patch.doubleRoom.resize(square(static_cast<Eigen::Index>(patch.points.size()) + 1));
    patch.lu = patch.doubleRoom.data();
    return factorise(patch);
}

// Whether the patches try single precision factors, from the first one's: a box's patches are
// alike in spacing and nuggets, and where most cannot take them, trying each would factorise them
// twice.
bool SchwarzPreconditioner::singleFactorsServe(const Patch& first) const
{
    const auto m = static_cast<Eigen::Index>(first.points.size());
    std::vector<float> room(square(m + 1));
    Patch probe;
    probe.points = first.points;
    probe.single = room.data();
    return factoriseSingle(probe);
}

// Single precision factors in `patch.single`: true when they serve.
bool SchwarzPreconditioner::factoriseSingle(Patch& patch) const
{
    const auto m = static_cast<Eigen::Index>(patch.points.size());
    const Eigen::MatrixXd xyz = coordinates(patch);
    const int order = static_cast<int>(m + 1);
    // In the patch's room in the block.
    Eigen::Map<Eigen::MatrixXf> system(patch.single, m + 1, m + 1);
    Eigen::VectorXd column(m);
    float anorm = 0.0f;
    for (Eigen::Index j = 0; j < m; ++j) {
        fillDistances(xyz.col(0).data(), xyz.col(1).data(), xyz.col(2).data(), m, j, column.data());
        column(j) = m_nuggets(patch.points[static_cast<std::size_t>(j)]);
        system.col(j).head(m) = column.cast<float>();
        system(m, j) = system(j, m) = 1.0f;
    }
    system(m, m) = 0.0f;
    for (Eigen::Index j = 0; j <= m; ++j)
        anorm = std::max(anorm, system.col(j).cwiseAbs().sum());
    patch.pivots.resize(static_cast<std::size_t>(order));
    int info = 0;
    sgetrf_(&order, &order, system.data(), &order, patch.pivots.data(), &info);
    float rcond = 0.0f;
    if (info == 0) {
        std::vector<float> work(4 * static_cast<std::size_t>(order));
        std::vector<int> iwork(static_cast<std::size_t>(order));
        sgecon_("1", &order, system.data(), &order, &anorm, &rcond, work.data(), iwork.data(), &info, 1);
    }
    return info == 0 && rcond >= kSingleMinReciprocalCondition && std::isfinite(rcond);
}

Eigen::MatrixXd SchwarzPreconditioner::solve(const Patch& patch, const Eigen::MatrixXd& r) const
{
    const auto m = static_cast<Eigen::Index>(patch.points.size());
    Eigen::MatrixXd rhs(m + 1, r.cols());
    for (Eigen::Index i = 0; i < m; ++i)
        rhs.row(i) = r.row(patch.points[static_cast<std::size_t>(i)]);
    return solveGathered(patch, rhs);
}

// rhs: the values at the patch's points, one spare row (m + 1 rows), overwritten.
Eigen::MatrixXd SchwarzPreconditioner::solveGathered(const Patch& patch, Eigen::MatrixXd& rhs) const
{
    const auto m = static_cast<Eigen::Index>(patch.points.size());
    rhs.row(m).setZero();
    if (!m_lapack)
        return patch.eigenLu.solve(rhs).topRows(m);
    const int order = static_cast<int>(m + 1);
    const int columns = static_cast<int>(rhs.cols());
    int info = 0;
    if (patch.single) {
        Eigen::MatrixXf single = rhs.cast<float>();
        sgetrs_("N", &order, &columns, patch.single, &order, patch.pivots.data(), single.data(), &order, &info, 1);
        return single.topRows(m).cast<double>();
    }
    dgetrs_("N", &order, &columns, patch.lu, &order, patch.pivots.data(), rhs.data(), &order, &info, 1);
    return rhs.topRows(m);
}

void SchwarzPreconditioner::apply(const Eigen::MatrixXd& r, Eigen::MatrixXd& z)
{
    const Eigen::Index n = m_points.rows();
    z.setZero(n, r.cols());
    // The coarse interpolant of r, and what it leaves at every point. A constant left over does
    // not matter: each patch's own constant takes it.
    const Eigen::MatrixXd coarse = solve(m_coarse, r);
    Eigen::MatrixXd left = r - DistanceOperator::crossProduct(m_evaluator, m_coarseXyz, coarse, m_points);
    for (Eigen::Index k = 0; k < m_coarse.own; ++k) {
        const Eigen::Index i = m_coarse.points[static_cast<std::size_t>(k)];
        z.row(i) = coarse.row(k);
        left.row(i) -= m_nuggets(i) * coarse.row(k);
    }
    // Each point belongs to one piece: the patches write disjoint rows.
    const auto count = static_cast<long>(m_patches.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (long p = 0; p < count; ++p) {
        const Patch& patch = m_patches[static_cast<std::size_t>(p)];
        const Eigen::MatrixXd w = solve(patch, left);
        for (Eigen::Index k = 0; k < patch.own; ++k)
            z.row(patch.points[static_cast<std::size_t>(k)]) += w.row(k);
    }
    // What is left at the coarse points, interpolated on the coarse set again: the smooth part
    // the patches brought back. It needs the field of z at the coarse points only.
    const Eigen::MatrixXd field = DistanceOperator::crossProduct(m_evaluator, m_points, z, m_coarseXyz);
    Eigen::MatrixXd again(m_coarse.own + 1, r.cols());
    for (Eigen::Index k = 0; k < m_coarse.own; ++k) {
        const Eigen::Index i = m_coarse.points[static_cast<std::size_t>(k)];
        again.row(k) = r.row(i) - field.row(k) - m_nuggets(i) * z.row(i);
    }
    const Eigen::MatrixXd correction = solveGathered(m_coarse, again);
    for (Eigen::Index k = 0; k < m_coarse.own; ++k)
        z.row(m_coarse.points[static_cast<std::size_t>(k)]) += correction.row(k);
}

} // namespace morva
