#include "kriging/LoadAwareThreads.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace morva {

int LoadAwareThreads::idleProcessors()
{
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file)
        return 0;
    double one = 0.0, five = 0.0, fifteen = 0.0;
    long running = 0, total = 0;
    const int read = std::fscanf(file, "%lf %lf %lf %ld/%ld", &one, &five, &fifteen, &running, &total);
    std::fclose(file);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (read != 5 || running < 1 || online < 1)
        return 0;
    return static_cast<int>(std::max(1L, online - (running - 1)));
}

LoadAwareThreads::LoadAwareThreads()
{
    if (omp_in_parallel())
        return;
    const int idle = idleProcessors();
    const int threads = omp_get_max_threads();
    if (idle > 0 && idle < threads) {
        m_previous = threads;
        omp_set_num_threads(idle);
    }
}

LoadAwareThreads::~LoadAwareThreads()
{
    if (m_previous > 0)
        omp_set_num_threads(m_previous);
}

int LoadAwareThreads::threads() const
{
    return omp_get_max_threads();
}

} // namespace morva
