#include "kriging/LoadAwareThreads.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using morva::LoadAwareThreads;

// With every processor kept busy by other threads, the loops get one thread; afterwards the
// setting is given back. On an idle machine nothing is taken away.
TEST(LoadAwareThreads, TeamFollowsTheBusyProcessors)
{
    const int before = omp_get_max_threads();
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    ASSERT_GT(online, 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (long t = 0; t < online + 1; ++t)
        busy.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        const LoadAwareThreads team;
        EXPECT_EQ(LoadAwareThreads::idleProcessors(), 1);
        EXPECT_EQ(team.threads(), 1);
        EXPECT_EQ(omp_get_max_threads(), 1);
    }
    stop = true;
    for (std::thread& t : busy)
        t.join();
    EXPECT_EQ(omp_get_max_threads(), before);
    const int idle = LoadAwareThreads::idleProcessors();
    EXPECT_GE(idle, 1);
    EXPECT_LE(idle, online);
}
