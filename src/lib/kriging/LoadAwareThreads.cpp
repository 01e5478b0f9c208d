/*
 * Shrinks OpenMP's thread count while an object lives, when other runnable work already occupies
 * processors, and puts the former count back at destruction. The constructor estimates the idle
 * processors from the system-wide load figures less this process's own runnable threads, and
 * teamSize decides whether to apply that estimate. A failed reading counts as zero idle
 * processors, which leaves the team as it was.
 */
#include "kriging/LoadAwareThreads.h"

#include <dirent.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace morva {

namespace {

// Threads of this process that are runnable now: OpenMP's workers may still be spinning after
// the last loop, and they are ours to use, not a concurrent job.
long ownRunnableThreads()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 1;
    long running = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/stat";
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (!file)
            continue;
        char line[512];
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        // "tid (name) S ...": the state follows the last parenthesis.
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        if (close && close[1] == ' ' && close[2] == 'R')
            ++running;
    }
    closedir(tasks);
    return std::max(1L, running);
}

} // namespace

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
    // The two counts are read at different moments, so their difference can fall below zero and is
    // clamped. With 16 processors online and 9 threads running, 4 of them ours, 5 belong to others
    // and 11 processors count as idle.
    const long others = std::max(0L, running - ownRunnableThreads());
    return static_cast<int>(std::max(1L, online - others));
}

int LoadAwareThreads::teamSize(int threads, int idle)
{
    // An idle count of 0 or 1 keeps the full team: of 8 threads, idle 5 gives 5, but idle 1 or 12
    // gives 8.
    return idle >= 2 && idle < threads ? idle : threads;
}

LoadAwareThreads::LoadAwareThreads()
{
    if (omp_in_parallel())
        return;
    const int threads = omp_get_max_threads();
    const int team = teamSize(threads, idleProcessors());
    if (team < threads) {
        m_previous = threads;
        omp_set_num_threads(team);
    }
}

LoadAwareThreads::~LoadAwareThreads()
{
    if (m_previous > 0)
        omp_set_num_threads(m_previous);
}

} // namespace morva
