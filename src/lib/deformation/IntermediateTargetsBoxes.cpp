// IntermediateTargetsInterface: the box systems of the oriented-box kriging, solved one after
// the other or side by side.
#include "deformation/IntermediateTargetsSteps.h"

#include "kriging/FieldWarp.h"
#include "kriging/LoadAwareThreads.h"
#include "kriging/ReusedSolverMemory.h"
#include "kriging/SingleThreadedBlas.h"
#include "kriging/ThreadShare.h"

#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>

namespace morva {

namespace {

// The boxes solved side by side may take this share of the memory available when they start.
constexpr double kMemoryShare = 0.5;

// What one box gives: its moved points and adopted points, in their id order, and its record.
struct BoxResult
{
    KrigingMorvaInterface::Points moved;
    KrigingMorvaInterface::Points adopted;
    IntermediateTargetsInterface::BoxSolve record;
    std::exception_ptr error;
};

Eigen::Vector3d pointOf(vtkPoints* points, vtkIdType id)
{
    double p[3];
    points->GetPoint(id, p);
    return Eigen::Vector3d(p[0], p[1], p[2]);
}

KrigingMorvaInterface::Points pointsOf(vtkPoints* points, const std::vector<vtkIdType>& ids)
{
    KrigingMorvaInterface::Points out;
    out.reserve(ids.size());
    for (vtkIdType id : ids)
        out.push_back(pointOf(points, id));
    return out;
}

// One box on `field`: set up, solved and applied, as the box kriging does it.
template <class Piecewise, class BoxSystem>
void solveBox(const IntermediateTargetsInterface& o, const Piecewise& work, const BoxSystem& system,
              KrigingMorvaInterface& field, BoxResult& result)
{
    const auto start = std::chrono::steady_clock::now();
    KrigingMorvaInterface::Points sources = pointsOf(work.original, system.controlIds);
    KrigingMorvaInterface::Points targets = pointsOf(work.moved, system.controlIds);
    std::vector<double> nuggets;
    nuggets.reserve(system.controlIds.size());
    for (vtkIdType id : system.controlIds)
        nuggets.push_back(work.nuggets[static_cast<std::size_t>(id)]);
    field.setup(sources, targets, nuggets, o.interpolateDisplacement(), o.useDrift());
    field.compute(true, 0.0);
    result.moved = pointsOf(work.original, system.movedIds);
    field.applyToPoints(result.moved, result.moved);
    // Apart, so that the box's own points get exactly what they would without them.
    if (!system.adoptedIds.empty()) {
        result.adopted = pointsOf(work.original, system.adoptedIds);
        field.applyToPoints(result.adopted, result.adopted);
    }
    const FieldWarp& warp = *field.fieldWarp();
    result.record.controlPoints = static_cast<std::size_t>(warp.numberOfControlPoints());
    result.record.points = system.movedIds.size() + system.adoptedIds.size();
    result.record.solver = warp.solverName();
    result.record.products = warp.products();
    result.record.reciprocalCondition = warp.reciprocalCondition();
    result.record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class BoxSystem>
void addInto(const BoxSystem& system, const BoxResult& result, std::vector<Eigen::Vector3d>& sum,
             std::vector<int>& covered)
{
    for (std::size_t k = 0; k < system.movedIds.size(); ++k) {
        sum[static_cast<std::size_t>(system.movedIds[k])] += result.moved[k];
        ++covered[static_cast<std::size_t>(system.movedIds[k])];
    }
    for (std::size_t k = 0; k < system.adoptedIds.size(); ++k) {
        sum[static_cast<std::size_t>(system.adoptedIds[k])] += result.adopted[k];
        ++covered[static_cast<std::size_t>(system.adoptedIds[k])];
    }
}

// The memory the system can give without swapping (free memory and the caches it can drop),
// from /proc/meminfo; the free pages alone where that cannot be read.
double availableBytes()
{
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("MemAvailable:", 0) == 0)
            return 1024.0 * std::atof(line.c_str() + 13);
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? double(pages) * double(size) : 0.0;
}

// Boxes to solve side by side. Each may need its double system (the single precision solve
// from the points needs half of that, and a solve that declines frees it before the double one
// is built), plus its points.
template <class BoxSystem>
unsigned concurrencyFor(unsigned asked, const std::vector<BoxSystem>& systems)
{
    const auto threads = static_cast<unsigned>(std::max(1, omp_get_max_threads()));
    const auto boxes = static_cast<unsigned>(std::min<std::size_t>(systems.size(), 1u << 16));
    unsigned wanted = std::min(asked == 0 ? threads : asked, boxes);
    double largest = 0.0;
    for (const BoxSystem& s : systems) {
        const double n = double(s.controlIds.size()) + 4.0;
        largest = std::max(largest, 8.0 * n * n + 48.0 * double(s.movedIds.size() + s.adoptedIds.size()));
    }
    const double budget = kMemoryShare * availableBytes();
    if (largest > 0.0 && budget > 0.0)
        wanted = std::min<unsigned>(wanted, static_cast<unsigned>(std::max(1.0, budget / largest)));
    return std::max(1u, wanted);
}

// Threads for the boxes solved side by side: under a concurrent job, as a solve's team.
int sharedThreads()
{
    return LoadAwareThreads::teamSize(std::max(1, omp_get_max_threads()), LoadAwareThreads::idleProcessors());
}

// For as long as it lives, parallel loops inside a parallel region get threads of their own.
class NestedLevels
{
public:
    NestedLevels() : m_previous(omp_get_max_active_levels())
    {
        if (m_previous < 2)
            omp_set_max_active_levels(2);
    }
    ~NestedLevels() { omp_set_max_active_levels(m_previous); }
    NestedLevels(const NestedLevels&) = delete;
    NestedLevels& operator=(const NestedLevels&) = delete;

private:
    int m_previous;
};

} // namespace

void IntermediateTargetsInterface::Steps::solveBoxes(IntermediateTargetsInterface& o, const Piecewise& work,
                                                     const std::vector<BoxSystem>& systems,
                                                     std::vector<Eigen::Vector3d>& sum, std::vector<int>& covered)
{
    const unsigned concurrency = concurrencyFor(o.m_boxConcurrency, systems);
    o.m_lastBoxConcurrency = concurrency;
    // OpenMP is the one threading layer here: the optimised BLAS runs on the calling thread, side
    // by side or not (its results depend on its threads, so both ways give the same bits). Its
    // own threads would spin beside ours; and on a single box the solvers that need the whole
    // machine spread their work over OpenMP themselves.
    const SingleThreadedBlas blas;
    if (concurrency <= 1) {
        const ReusedSolverMemory memory;
        for (const BoxSystem& system : systems) {
            BoxResult result;
            solveBox(o, work, system, o.boneKriging(), result);
            addInto(system, result, sum, covered);
            o.m_boxSolves.push_back(result.record);
        }
        return;
    }

    // Side by side: one holder per concurrent box, each box on its share of the threads (its
    // inner OpenMP loops; their results do not depend on the threads), the largest boxes first so
    // that the last ones are short. The results are added in box order afterwards: the sums
    // are those of the serial run.
    std::vector<BoxResult> results(systems.size());
    std::vector<std::unique_ptr<KrigingMorvaInterface>> holders;
    for (unsigned t = 0; t < concurrency; ++t)
        holders.push_back(std::make_unique<KrigingMorvaInterface>());
    std::vector<std::size_t> order(systems.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return systems[a].controlIds.size() > systems[b].controlIds.size();
    });
    {
        // Fewer boxes than threads share the threads left over, and the last boxes those of the
        // boxes that ended (their solvers' loops give the same bits on any number of threads).
        const int threads = sharedThreads();
        ThreadShare share(threads, static_cast<int>(concurrency));
        const NestedLevels levels;
        const auto count = static_cast<std::int64_t>(order.size());
#pragma omp parallel num_threads(static_cast <int>(concurrency))
        {
            const ThreadShare::Member member(share);
            const ReusedSolverMemory memory;
            KrigingMorvaInterface& field = *holders[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1) nowait
            for (std::int64_t i = 0; i < count; ++i) {
                const std::size_t box = order[static_cast<std::size_t>(i)];
                ThreadShare::start(static_cast<int>(i));
                try {
                    solveBox(o, work, systems[box], field, results[box]);
                } catch (...) {
                    results[box].error = std::current_exception();
                }
            }
        }
    }
    for (std::size_t b = 0; b < systems.size(); ++b) {
        if (results[b].error)
            std::rethrow_exception(results[b].error); // the error the serial run would have met first
        addInto(systems[b], results[b], sum, covered);
        o.m_boxSolves.push_back(results[b].record);
    }
}

} // namespace morva
