#pragma once

namespace morva {

/// For as long as it lives, the OpenMP loops started on this thread use no more threads than the
/// processors that are not already busy (from the system's count of runnable threads when it is
/// made, less this process's own). Solvers made of many short parallel loops need it: each loop ends at a barrier, and
/// with more threads than idle processors the threads that arrive first spin on the processors
/// the late ones need, so that under a concurrent job a solve of a second takes tens of seconds.
/// The results do not change: the loops it is used around give the same bits on any number of
/// threads. Inside a parallel region, or where the count cannot be read, it does nothing.
class LoadAwareThreads
{
public:
    LoadAwareThreads();
    ~LoadAwareThreads();
    LoadAwareThreads(const LoadAwareThreads&) = delete;
    LoadAwareThreads& operator=(const LoadAwareThreads&) = delete;

    /// Processors not running another process's threads, from /proc/loadavg's runnable count less
    /// this process's runnable threads, and the processors online; at least 1, 0 when unknown.
    static int idleProcessors();

private:
    int m_previous = 0; // 0: nothing to give back
};

} // namespace morva
