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

// A team shrinks to the idle processors while two or more are idle; with one or none it keeps
// its threads (a single thread would get less than its share of a busy machine).
TEST(LoadAwareThreads, TeamSize)
{
    struct Case
    {
        int threads, idle, team;
    };
    for (const Case c : {Case{8, 8, 8}, Case{8, 12, 8}, Case{8, 6, 6}, Case{8, 2, 2}, Case{8, 1, 8}, Case{8, 0, 8},
                         Case{1, 1, 1}, Case{2, 1, 2}})
        EXPECT_EQ(LoadAwareThreads::teamSize(c.threads, c.idle), c.team)
            << c.threads << " threads, " << c.idle << " idle";
}

// With every processor kept busy by other processes, the loops keep their threads; afterwards
// the setting is as before. This process's own threads do not count as a load.
TEST(LoadAwareThreads, BusyMachineKeepsTheTeam)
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
        EXPECT_EQ(omp_get_max_threads(), before);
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
