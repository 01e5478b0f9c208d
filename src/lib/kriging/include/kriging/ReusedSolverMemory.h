#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <memory>

namespace morva {

/// While one lives on a thread, the single precision systems of the solves from the points on
/// that thread (ImplicitDistanceSolver, ImplicitDriftSolver) and the factors of the iterative
/// solves' preconditioner (SchwarzPreconditioner) are written into memory kept for the next
/// solve instead of fresh memory. Many systems solved one after the other on a thread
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

    /// `count` doubles (contents undefined), apart from `square`'s, for as long as it lives: this
    /// thread's kept memory, grown when too small, while a ReusedSolverMemory lives on the thread
    /// and no other Doubles holds it; memory of its own otherwise. It ends on the thread that made
    /// it. Throws std::bad_alloc.
    class Doubles
    {
    public:
        explicit Doubles(std::size_t count);
        ~Doubles();
        Doubles(const Doubles&) = delete;
        Doubles& operator=(const Doubles&) = delete;

        double* data() const { return m_data; }

    private:
        std::unique_ptr<double[]> m_own;
        double* m_data = nullptr;
        bool m_kept = false;
    };
};

} // namespace morva
