#pragma once

#include <atomic>

namespace morva {

/// The threads of solves running side by side, one on each of several workers: each starts with
/// an equal share (the threads left over go one each to the first items of the work, the largest
/// when the work is sorted so), and a worker that runs out of work gives its share to those still
/// solving. The solvers call `refresh` between their steps, so that a long solve left alone ends
/// on the threads the finished ones freed. Only solvers whose loops give the same bits on any
/// number of threads may call it.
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
        friend class ThreadShare;
        ThreadShare& m_share;
        int m_rank; // position of its item in the work, or the order it joined in
        Member* m_previous;
    };

    /// While it lives, the calling member waits for the others' work and uses no thread: its share
    /// goes to those still solving at their next `refresh`, and comes back when it ends. Does nothing
    /// outside a share.
    class Idle
    {
    public:
        Idle();
        ~Idle();
        Idle(const Idle&) = delete;
        Idle& operator=(const Idle&) = delete;

    private:
        Member* m_member;
    };

    /// Sets the OpenMP threads of the calling thread to its current share, where it is a member
    /// of one; does nothing elsewhere.
    static void refresh();

    /// The calling worker starts the item at `position` in the work's order: `refresh` for it.
    static void start(int position);

private:
    int current(int rank) const;

    const int m_threads;
    std::atomic<int> m_running;
    std::atomic<int> m_joined{0};
};

} // namespace morva
