#pragma once

namespace morva {

/// For as long as it lives, the OpenMP loops started on this thread use no more threads than the
/// processors that are not already busy (from the system's count of runnable threads when it is
/// made, less this process's own), while two or more are idle. Solvers made of many short
/// parallel loops need it: each loop ends at a barrier, and with more threads than idle
/// processors the threads that arrive first spin on the processors the late ones need. When one
/// processor or none is idle, the team keeps all its threads: even after the barriers' losses
/// their fair share of the machine is worth more than the one processor a single thread gets.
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

    /// The threads a team of `threads` should use with `idle` processors idle (0: unknown).
    static int teamSize(int threads, int idle);

private:
    int m_previous = 0; // 0: nothing to give back
};

} // namespace morva
