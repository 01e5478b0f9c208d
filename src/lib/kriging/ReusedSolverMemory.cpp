/*
 * Keeps large solver buffers per thread, so that successive solves can reuse them. Living
 * ReusedSolverMemory objects are counted as users; while the count is above zero, requests draw on
 * the kept blocks, otherwise on separate storage. The last user frees the blocks, except a doubles
 * block still lent out, which its holder then frees.
 */
#include "kriging/ReusedSolverMemory.h"

#include "kriging/KrigingKernel.h"

#include <memory>

namespace morva {

namespace {

template <typename T>
struct Block
{
    std::unique_ptr<T[]> data;
    std::size_t size = 0;

    // Grown when too small, the old block freed first: both at once may not fit.
    T* atLeast(std::size_t count)
    {
        if (size < count) {
            data.reset();
            // Zeroed before allocating, so that a throwing new leaves a consistent empty block.
            size = 0;
            data.reset(new T[count]);
            size = count;
            adviseHugePages(data.get(), sizeof(T) * count);
        }
        return data.get();
    }

    void release()
    {
        data.reset();
        size = 0;
    }
};

struct Kept
{
    int users = 0;
    Block<float> square;
    Block<double> doubles;
    bool doublesHeld = false;
};

thread_local Kept kept;

} // namespace

ReusedSolverMemory::ReusedSolverMemory()
{
    ++kept.users;
}

ReusedSolverMemory::~ReusedSolverMemory()
{
    if (--kept.users == 0) {
        kept.square.release();
        if (!kept.doublesHeld)
            kept.doubles.release();
    }
}

Eigen::Map<Eigen::MatrixXf> ReusedSolverMemory::square(Eigen::Index m, Eigen::MatrixXf& own)
{
    const std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
    if (kept.users == 0) {
        own.resize(m, m);
        adviseHugePages(own.data(), sizeof(float) * count);
        return Eigen::Map<Eigen::MatrixXf>(own.data(), m, m);
    }
    // Repeated calls share this one block, and a larger request frees it first: an earlier map
    // must be finished with by then.
    return Eigen::Map<Eigen::MatrixXf>(kept.square.atLeast(count), m, m);
}

ReusedSolverMemory::Doubles::Doubles(std::size_t count)
{
    // The kept block has one holder at a time; a second request meanwhile gets its own array.
    if (kept.users > 0 && !kept.doublesHeld) {
        m_data = kept.doubles.atLeast(count);
        m_kept = kept.doublesHeld = true;
        return;
    }
    m_own.reset(new double[count]);
    m_data = m_own.get();
    adviseHugePages(m_data, sizeof(double) * count);
}

ReusedSolverMemory::Doubles::~Doubles()
{
    if (!m_kept)
        return;
    // The state is thread-local, so a holder must be destroyed on the thread that created it.
    kept.doublesHeld = false;
    if (kept.users == 0)
        kept.doubles.release();
}

} // namespace morva
