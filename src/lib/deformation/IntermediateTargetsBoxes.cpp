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

#include <Eigen/Core>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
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
template <class BoxSet>
unsigned concurrencyFor(unsigned asked, const std::vector<BoxSet>& sets)
{
    const auto threads = static_cast<unsigned>(std::max(1, omp_get_max_threads()));
    std::size_t count = 0;
    double largest = 0.0;
    for (const BoxSet& set : sets)
        for (const auto& s : set.systems) {
            ++count;
            const double n = double(s.controlIds.size()) + 4.0;
            largest = std::max(largest, 8.0 * n * n + 48.0 * double(s.movedIds.size() + s.adoptedIds.size()));
        }
    const auto boxes = static_cast<unsigned>(std::min<std::size_t>(count, 1u << 16));
    unsigned wanted = std::min(asked == 0 ? threads : asked, boxes);
    const double budget = kMemoryShare * availableBytes();
    if (largest > 0.0 && budget > 0.0)
        wanted = std::min<unsigned>(wanted, static_cast<unsigned>(std::max(1.0, budget / largest)));
    return std::max(1u, wanted);
}

// Each point of the set to the mean of the boxes that cover them, the sums added in box order;
// then the set's own last step. The boxes' points are let go once added.
template <class BoxSet>
void finishSet(BoxSet& set, std::vector<BoxResult>& results)
{
    const auto count = static_cast<std::size_t>(set.work->original->GetNumberOfPoints());
    std::vector<Eigen::Vector3d> sum(count, Eigen::Vector3d::Zero());
    std::vector<int> covered(count, 0);
    for (std::size_t b = 0; b < set.systems.size(); ++b) {
        addInto(set.systems[b], results[b], sum, covered);
        results[b].moved = {};
        results[b].adopted = {};
    }
    for (std::size_t k = 0; k < count; ++k)
        if (covered[k] > 0) {
            const Eigen::Vector3d mean = sum[k] / covered[k];
            set.work->moved->SetPoint(static_cast<vtkIdType>(k), mean.data());
        }
    if (set.done)
        set.done();
}

// The sets of boxes solved side by side finish in order, each once its boxes and the sets before
// it are done, on whichever worker completes the last of them; the boxes that wait for the
// earlier sets wait here.
template <class BoxSet>
class SetsInOrder
{
public:
    SetsInOrder(std::vector<BoxSet>& sets, std::vector<std::vector<BoxResult>>& results)
        : m_sets(sets), m_results(results), m_remaining(sets.size())
    {
        for (std::size_t s = 0; s < sets.size(); ++s)
            m_remaining[s] = sets[s].systems.size();
        std::unique_lock<std::mutex> lock(m_mutex);
        advance(lock);
    }

    // Blocks until the sets before `set` are done; false when one of them failed. A worker that
    // waits lends its threads to the boxes still solving, the earlier sets' among them.
    bool waitForSetsBefore(std::size_t set)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_finished < set) {
            const ThreadShare::Idle idle;
            m_changed.wait(lock, [&] { return m_finished >= set; });
        }
        return !m_failed;
    }

    // A box of `set` was solved, or failed.
    void boxDone(std::size_t set)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        --m_remaining[set];
        advance(lock);
    }

    // What went wrong in finishing a set, after the sets' own errors.
    std::exception_ptr error() const { return m_error; }

private:
    // Finishes the sets whose boxes are all done, in order, one worker at a time and outside the
    // lock: the other workers go on adding their boxes.
    void advance(std::unique_lock<std::mutex>& lock)
    {
        while (!m_finishing && m_finished < m_sets.size() && m_remaining[m_finished] == 0) {
            const std::size_t next = m_finished;
            m_finishing = true;
            lock.unlock();
            bool failed = m_failed;
            for (const BoxResult& r : m_results[next])
                failed = failed || r.error;
            if (!failed) {
                try {
                    finishSet(m_sets[next], m_results[next]);
                    if (next + 1 < m_sets.size() && m_sets[next + 1].ready)
                        m_sets[next + 1].ready();
                } catch (...) {
                    m_error = std::current_exception();
                    failed = true;
                }
            }
            lock.lock();
            m_failed = failed;
            m_finishing = false;
            ++m_finished;
            m_changed.notify_all();
        }
    }

    std::vector<BoxSet>& m_sets;
    std::vector<std::vector<BoxResult>>& m_results;
    std::vector<std::size_t> m_remaining; // boxes of each set not done yet
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_finished = 0; // sets finished, or passed over after a failure
    bool m_finishing = false;
    bool m_failed = false;
    std::exception_ptr m_error;
};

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

void IntermediateTargetsInterface::Steps::solveBoxSets(IntermediateTargetsInterface& o, std::vector<BoxSet>& sets)
{
    const unsigned concurrency = concurrencyFor(o.m_boxConcurrency, sets);
    o.m_lastBoxConcurrency = concurrency;
    // OpenMP is the one threading layer here: the optimised BLAS runs on the calling thread, side
    // by side or not (its results depend on its threads, so both ways give the same bits). Its
    // own threads would spin beside ours; and on a single box the solvers that need the whole
    // machine spread their work over OpenMP themselves.
    const SingleThreadedBlas blas;
    std::vector<std::vector<BoxResult>> results(sets.size());
    for (std::size_t s = 0; s < sets.size(); ++s)
        results[s].resize(sets[s].systems.size());
    if (concurrency <= 1) {
        const ReusedSolverMemory memory;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            if (sets[s].ready)
                sets[s].ready();
            for (std::size_t b = 0; b < sets[s].systems.size(); ++b) {
                solveBox(o, *sets[s].work, sets[s].systems[b], o.boneKriging(), results[s][b]);
                o.m_boxSolves.push_back(results[s][b].record);
            }
            finishSet(sets[s], results[s]);
        }
        return;
    }

    // Side by side: one holder per concurrent box, each box on its share of the threads (its
    // inner OpenMP loops; their results do not depend on the threads). The largest boxes go first
    // so that the last ones are short; those that wait for earlier sets go last, in set order,
    // so that what they wait for is always under way.
    std::vector<std::pair<std::size_t, std::size_t>> order; // set, box
    for (int waiting = 0; waiting < 2; ++waiting)
        for (std::size_t s = 0; s < sets.size(); ++s) {
            const BoxSet& set = sets[s];
            const std::size_t first = order.size();
            for (std::size_t b = 0; b < set.systems.size(); ++b)
                if ((!set.waits.empty() && set.waits[b] != 0) == (waiting != 0))
                    order.emplace_back(s, b);
            std::stable_sort(
                order.begin() + static_cast<std::ptrdiff_t>(first), order.end(), [&](const auto& a, const auto& b) {
                    return set.systems[a.second].controlIds.size() > set.systems[b.second].controlIds.size();
                });
        }
    std::vector<std::unique_ptr<KrigingMorvaInterface>> holders;
    for (unsigned t = 0; t < concurrency; ++t)
        holders.push_back(std::make_unique<KrigingMorvaInterface>());
    if (!sets.empty() && sets.front().ready)
        sets.front().ready();
    SetsInOrder<BoxSet> progress(sets, results);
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
                const auto [s, b] = order[static_cast<std::size_t>(i)];
                const BoxSet& set = sets[s];
                ThreadShare::start(static_cast<int>(i));
                const bool waits = !set.waits.empty() && set.waits[b] != 0;
                if (!waits || progress.waitForSetsBefore(s)) {
                    try {
                        solveBox(o, *set.work, set.systems[b], field, results[s][b]);
                    } catch (...) {
                        results[s][b].error = std::current_exception();
                    }
                }
                progress.boxDone(s);
            }
        }
    }
    // The errors the serial run would have met first.
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (const BoxResult& result : results[s]) {
            if (result.error)
                std::rethrow_exception(result.error);
            o.m_boxSolves.push_back(result.record);
        }
    if (progress.error())
        std::rethrow_exception(progress.error());
}

} // namespace morva
