#pragma once

#include <Eigen/Core>

#include <cstddef>

namespace morva {

/// While one lives on a thread, the single precision systems of the solves from the points on
/// that thread (ImplicitDistanceSolver, ImplicitDriftSolver) are written into memory kept for
/// the next solve instead of fresh memory. Many systems solved one after the other on a thread
/// (the boxes of a domain) then pay the first touch of that memory, each page zeroed by the
/// kernel, once instead of every time: it was about a tenth of their work. The memory is
/// released when the last one living on the thread ends.
class ReusedSolverMemory
{
public:
    ReusedSolverMemory();
    ~ReusedSolverMemory();
    ReusedSolverMemory(const ReusedSolverMemory&) = delete;
    ReusedSolverMemory& operator=(const ReusedSolverMemory&) = delete;

    /// An m x m single precision matrix (contents undefined): over this thread's kept memory,
    /// grown when too small, while a ReusedSolverMemory lives on the thread; over `own`, resized,
    /// otherwise. Throws std::bad_alloc.
    static Eigen::Map<Eigen::MatrixXf> square(Eigen::Index m, Eigen::MatrixXf& own);
};

} // namespace morva
