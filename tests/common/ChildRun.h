#ifndef MORVA_TESTS_CHILDRUN_H
#define MORVA_TESTS_CHILDRUN_H

// A job run in a forked child process, killed (SIGKILL, so that no clean-up runs) after a delay:
// for tests and benchmarks of what an interrupted save leaves behind.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace morva {
namespace test {

struct ChildRun {
    long microseconds = 0; // from the fork to the child's end
    bool succeeded = false; // ended by itself, the job without an exception
};

// Kills the child after `killAfter` microseconds unless that is negative (then waits for its end).
inline ChildRun runInChild(const std::function<void()>& job, long killAfter)
{
    std::fflush(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            job();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    if (killAfter >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfter));
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun run;
    run.microseconds =
        long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace test
} // namespace morva

#endif
