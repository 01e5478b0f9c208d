#include "kriging/ReusedSolverMemory.h"

#include "kriging/KrigingKernel.h"

#include <memory>

namespace morva {

namespace {

struct Kept
{
    int users = 0;
    std::unique_ptr<float[]> data;
    std::size_t size = 0;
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
        kept.data.reset();
        kept.size = 0;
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
    if (kept.size < count) {
        kept.data.reset(); // the old block first: both at once may not fit
        kept.size = 0;
        kept.data.reset(new float[count]);
        kept.size = count;
        adviseHugePages(kept.data.get(), sizeof(float) * count);
    }
    return Eigen::Map<Eigen::MatrixXf>(kept.data.get(), m, m);
}

} // namespace morva
