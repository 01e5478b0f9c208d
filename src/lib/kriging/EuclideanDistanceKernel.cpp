#include "kriging/EuclideanDistanceKernel.h"

#include "kriging/FieldWarp.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <stdexcept>

namespace morva {

namespace {

// Below this many control points the O(N^2) loops are too short to pay for waking the threads.
constexpr Eigen::Index kParallelPoints = 1024;

} // namespace

// A new system matrix is written once per set-up; on 4 KiB pages that first touch costs a
// page fault every 512 doubles, which dominates the assembly. Ask for huge pages instead.
void adviseHugePages(void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    if (bytes < 4 * huge)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a hint: failure is harmless
#else
    (void)data;
    (void)bytes;
#endif
}

void adviseHugePages(Eigen::MatrixXd& m)
{
    adviseHugePages(m.data(), krigingDoubles(m.size()));
}

EuclideanDistanceKernel::EuclideanDistanceKernel() : m_matrix(std::make_shared<Eigen::MatrixXd>())
{
}

bool EuclideanDistanceKernel::assemble(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                                       Eigen::Index driftTerms)
{
    clearError();
    const Eigen::Index n = sources.rows();
    const Eigen::Index size = n + driftTerms;
    // Release the previous system before asking for the new one.
    m_matrix = std::make_shared<Eigen::MatrixXd>();
    m_evaluator.clear();
    try {
        m_matrix->resize(size, size);
        adviseHugePages(*m_matrix);
    } catch (const std::bad_alloc&) {
        const std::size_t bytes = krigingDoubles(n * n + driftTerms * (driftTerms + 2 * n));
        throw std::runtime_error(FieldWarp::allocationMessage(
            "Failed to allocate enough memory for kriging matrix, number of control points: ", n, bytes));
    }
    Eigen::MatrixXd& m = *m_matrix;
    const Eigen::Index dims = sources.cols();
    // Column by column (contiguous in memory); every distance is computed the same way from
    // either end, so the matrix is exactly symmetric.
#pragma omp parallel for schedule(static) if (n >= kParallelPoints)
    for (Eigen::Index j = 0; j < n; ++j) {
        auto column = m.col(j).head(n);
        column.setZero();
        for (Eigen::Index d = 0; d < dims; ++d)
            column.array() += (sources.col(d).array() - sources(j, d)).square();
        column = column.cwiseSqrt();
        column(j) = nuggets(j);
    }
    return true;
}

bool EuclideanDistanceKernel::removeControlPoints(const std::vector<Eigen::Index>& kept,
                                                  const std::vector<Eigen::Index>&, const Eigen::MatrixXd&,
                                                  const Eigen::ArrayXd&, Eigen::Index driftTerms)
{
    clearError();
    const Eigen::Index n = static_cast<Eigen::Index>(kept.size());
    const Eigen::Index size = n + driftTerms;
    const MatrixPtr old = m_matrix;
    auto compact = std::make_shared<Eigen::MatrixXd>(size, size);
    adviseHugePages(*compact);
#pragma omp parallel for schedule(static) if (n >= kParallelPoints)
    for (Eigen::Index c = 0; c < n; ++c)
        for (Eigen::Index r = 0; r < n; ++r)
            (*compact)(r, c) = (*old)(kept[static_cast<std::size_t>(r)], kept[static_cast<std::size_t>(c)]);
    m_matrix = compact;
    return true;
}

void EuclideanDistanceKernel::prepare(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights, bool drift)
{
    m_evaluator.build(sources, weights, drift);
}

bool EuclideanDistanceKernel::evaluate(const Eigen::MatrixXd& points, Eigen::Index pointsFirst, Eigen::MatrixXd& result,
                                       Eigen::Index resultFirst, Eigen::Index count, bool addPoint,
                                       const Eigen::MatrixXd&)
{
    clearError();
    if (m_evaluator.empty())
        return fail("The Euclidean kernel has no solved field to evaluate");
    m_evaluator.evaluate(points, pointsFirst, result, resultFirst, count, addPoint);
    return true;
}

void EuclideanDistanceKernel::release()
{
    m_matrix = std::make_shared<Eigen::MatrixXd>();
    m_evaluator.clear();
}

} // namespace morva
