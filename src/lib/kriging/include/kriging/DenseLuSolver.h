#pragma once

#include <Eigen/Core>

namespace morva {

/// Solves a dense square system by LU decomposition with partial pivoting, in place.
///
/// The matrix is first equilibrated symmetrically by powers of two (exact, so the solution
/// is not perturbed), which makes the condition estimate independent of the units of the
/// points and of the drift columns. The factorisation uses an optimised LAPACK when one is
/// loaded in the process (OpenBLAS, MKL, BLIS) and Eigen's blocked LU otherwise: a reference
/// LAPACK is slower than Eigen, so it is never used.
class DenseLuSolver
{
public:
    enum class Backend { Automatic, Eigen, Lapack };

    struct Result
    {
        bool factorised = false;          ///< false when an exactly zero pivot was met
        double reciprocalCondition = 0.0; ///< 1-norm estimate on the equilibrated matrix
        Backend backend = Backend::Eigen; ///< the backend that ran
    };

    /// Overwrites `a` (n x n) with its factors and `b` (n x k) with the solution of a x = b.
    /// The solution is meaningful only when `factorised` is true and the reciprocal condition
    /// is not tiny; the caller decides what tiny is. Throws std::invalid_argument on shapes.
    static Result solveInPlace(Eigen::Ref<Eigen::MatrixXd> a, Eigen::Ref<Eigen::MatrixXd> b,
                               Backend backend = Backend::Automatic);

    /// True when the LAPACK loaded in this process is an optimised one.
    static bool optimisedLapackAvailable();
    /// True when `backend` means LAPACK for a system of this order (Automatic: an optimised one
    /// is loaded; its 32-bit indices must reach).
    static bool usesLapack(Backend backend, Eigen::Index order);
};

} // namespace morva
