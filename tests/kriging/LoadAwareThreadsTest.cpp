#include "kriging/LoadAwareThreads.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

using morva::LoadAwareThreads;

namespace {

// Processes that keep a processor each busy for at most a few seconds, until killed.
std::vector<pid_t> busyProcesses(long count)
{
    std::vector<pid_t> children;
    for (long c = 0; c < count; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < end) {
            }
            _exit(0);
        }
        if (pid > 0)
            children.push_back(pid);
    }
    return children;
}

} // namespace

// With every processor kept busy by other processes, the loops get one thread; afterwards the
// setting is given back. This process's own threads do not count as a load.
TEST(LoadAwareThreads, TeamFollowsTheBusyProcessors)
{
    const int before = omp_get_max_threads();
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    ASSERT_GT(online, 0);
    const std::vector<pid_t> children = busyProcesses(online + 1);
    ASSERT_EQ(static_cast<long>(children.size()), online + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        const LoadAwareThreads team;
        EXPECT_EQ(LoadAwareThreads::idleProcessors(), 1);
        EXPECT_EQ(omp_get_max_threads(), 1);
    }
    for (pid_t pid : children) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(omp_get_max_threads(), before);
    const int idle = LoadAwareThreads::idleProcessors();
    EXPECT_GE(idle, 1);
    EXPECT_LE(idle, online);
}
