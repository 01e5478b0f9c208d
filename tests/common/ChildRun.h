#pragma once

// Pieces of a test or benchmark run in a forked child process.
//
// runInChild: a piece run with a time limit, for code that would block forever
// (a pipe opened for reading) or read without end (/dev/zero) if it regressed: the child is then
// killed, and the test fails instead of hanging the suite or filling the memory.
//   const auto seen = morva::test::runInChild([&] { return reader.read(path) ? "read" : reader.error(); });
//   ASSERT_TRUE(seen) << "did not finish";
//   EXPECT_EQ(*seen, "...");

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <thread>
#include <optional>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morva::test {

// The text f returns in the child (or "exception: <what>"), or nothing when the child did not end
// within `limit` (it is killed) or died.
template <class F>
std::optional<std::string> runInChild(F&& f, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        try {
            out = f();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what();
        }
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::_exit(0); // no exit handlers of the parent's test program in the child
    }
    ::close(fds[1]);
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0)
            got.append(buf, std::size_t(n));
        else
            ended = true; // the child closed its end: it is exiting
    }
    ::close(fds[0]);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status))
        return std::nullopt;
    return got;
}

// The end of a job run by runKilledAfter.
struct ChildRun
{
    long microseconds = 0;  // from the fork to the child's end
    bool succeeded = false; // ended by itself, the job without an exception
};

// Runs `job` in a child killed with SIGKILL (so that no clean-up runs) `killAfter` microseconds after the fork,
// or waited for when `killAfter` is negative: what an interrupted save leaves behind.
inline ChildRun runKilledAfter(const std::function<void()>& job, long killAfter)
{
    std::fflush(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            job();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    if (killAfter >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfter));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildRun run;
    run.microseconds =
        long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace morva::test
