#pragma once

#include <atomic>

namespace morva {

/// The threads of solves running side by side, one on each of several workers: each starts with
/// an equal share, and a worker that runs out of work gives its share to those still solving. The
/// solvers call `refresh` between their steps, so that a long solve left alone ends on the threads
/// the finished ones freed. Only solvers whose loops give the same bits on any number of threads
/// may call it.
class ThreadShare
{
public:
    /// `threads` in all, for `workers` side by side.
    ThreadShare(int threads, int workers);
    ThreadShare(const ThreadShare&) = delete;
    ThreadShare& operator=(const ThreadShare&) = delete;

    /// One worker, on the thread that makes it, for as long as it lives: `refresh` there follows
    /// the share; when it goes, its threads go to the others.
    class Member
    {
    public:
        explicit Member(ThreadShare& share);
        ~Member();
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

    private:
        ThreadShare& m_share;
        ThreadShare* m_previous;
    };

    /// Sets the OpenMP threads of the calling thread to its current share, where it is a member
    /// of one; does nothing elsewhere.
    static void refresh();

private:
    int current() const;

    const int m_threads;
    std::atomic<int> m_running;
};

} // namespace morva
