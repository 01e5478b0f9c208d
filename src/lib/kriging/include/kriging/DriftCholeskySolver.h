#pragma once

#include "kriging/DenseLuSolver.h"

#include <Eigen/Core>

namespace morva {

/// Solves a kriging system with a drift border by eliminating the drift unknowns and factorising
/// what is left by Cholesky, at half the work of an LU decomposition of the whole system.
///
/// The system is [A P; P^T 0] [w; c] = [y; 0] with A (n x n) symmetric and P (n x k) the drift
/// columns. With P = Q [R; 0] (Householder), w = Q [0; z] satisfies P^T w = 0 for every z, and z
/// solves B z = (Q^T y) below the first k rows, B the lower-right block of Q^T A Q. The distance
/// kernel is conditionally negative definite, so -B is positive definite unless the nuggets
/// (or another kernel) spoil it; then, when the drift columns are dependent, or when the reduced
/// system is worse conditioned than the caller accepts, the solver gives up and leaves the
/// matrix and the right-hand side exactly as they were, so that the caller can fall back to the
/// LU decomposition and its verdict.
///
/// The factorisation uses an optimised LAPACK (dpotrf) when one is loaded in the process and
/// Eigen's blocked Cholesky otherwise. Large reduced systems are factorised in single precision
/// and solved to double precision accuracy by preconditioned iterations (MixedPrecisionCholesky),
/// falling back to the double factorisation when those decline.
class DriftCholeskySolver
{
public:
    /// `Automatic`: mixed from kMixedOrder reduced unknowns on, double below.
    enum class Precision { Automatic, Double, Mixed };

    /// From this order of the reduced system the single precision factorisation saves more than
    /// its copy and the iterations cost.
    static constexpr Eigen::Index kMixedOrder = 3000;

    enum class Outcome {
        Solved,           ///< b holds [w; c]; a holds a factor or the transformed system, no longer the system
        NotDefinite,      ///< -B is not positive definite; a and b unchanged
        BadlyConditioned, ///< below the reciprocal condition asked for; a and b unchanged
        DriftDegenerate   ///< the drift columns are (nearly) dependent; a and b unchanged
    };

    struct Result
    {
        Outcome outcome = Outcome::NotDefinite;
        double reciprocalCondition = 0.0; ///< 1-norm estimate of the reduced system, when factorised
        DenseLuSolver::Backend backend = DenseLuSolver::Backend::Eigen; ///< the backend that ran
        bool mixedPrecision = false;                                    ///< solved from the single precision factor
        int products = 0; ///< products with the reduced system made by the iterations
    };

    /// `a`: the (n + k) square symmetric system, its last k rows and columns the drift border
    /// (their lower-right k x k block is not read); `b`: (n + k) x d, its last k rows zero.
    /// Gives up below `minReciprocalCondition` (1-norm estimate of the reduced system).
    /// Throws std::invalid_argument on shapes or on a non-zero drift right-hand side.
    static Result solveInPlace(Eigen::Ref<Eigen::MatrixXd> a, Eigen::Ref<Eigen::MatrixXd> b, Eigen::Index driftTerms,
                               DenseLuSolver::Backend backend = DenseLuSolver::Backend::Automatic,
                               double minReciprocalCondition = 0.0, Precision precision = Precision::Automatic);
};

} // namespace morva
