#pragma once

#include "kriging/DenseLuSolver.h"
#include "kriging/DriftCholeskySolver.h"
#include "kriging/ImplicitDriftSolver.h"

#include <Eigen/Core>

namespace morva {

/// Solves the Euclidean kriging system without a drift in three dimensions, A w = y with A the
/// distances between the control points and the nuggets on its diagonal, from the points
/// themselves, at about a quarter of the work of the LU decomposition of the double system.
///
/// The distance matrix has one positive eigenvalue and is negative definite on the vectors
/// that sum to zero. With Q a Householder reflection that sends the constant vector onto the
/// first axis, Q^T A Q = [a c^T; c B] with -B positive definite (unless the nuggets spoil it):
/// -B is written once in single precision and factorised, conjugate gradients preconditioned by
/// that factor solve -B [z h] = -[g2 c] (g = Q^T y) to the accuracy of a double precision solve
/// with products computed from the points (where the single precision factor cannot serve and an
/// optimised LAPACK is loaded, -B is written and factorised in double precision instead, still
/// half the work of an LU decomposition), and the constant direction follows from the scalar
/// s = a - c^T h: u1 = (g1 - c^T z) / s, u2 = z - h u1, w = Q u. The result is accepted only
/// when the true residual of the whole system, computed from the points, is as small as a
/// double precision factorisation leaves it.
///
/// It declines, leaving b untouched, where that cannot be done soundly (-B not definite, worse
/// conditioned than the caller accepts, s not clearly positive, the residual too large): the
/// caller then solves the assembled system, which also gives the verdict on a singular one. The
/// factorisations and solves give the same bits whatever the threads (TiledCholesky).
class ImplicitDistanceSolver
{
public:
    using Result = ImplicitDriftSolver::Result;

    /// From this many control points the single precision factorisation and the iterations
    /// cost less than the LU decomposition of the assembled double system.
    static constexpr Eigen::Index kMinOrder = 1500;

    /// `sources`: n x 3; `nuggets`: n (the diagonal of the system); `b`: n x d, overwritten by
    /// w when solved. Declines below `minReciprocalCondition` (of -B). Throws
    /// std::invalid_argument on shapes, std::bad_alloc when the single precision system does not fit.
    /// `precision`: Automatic tries the single precision factor first, Mixed only it, Double only
    /// the double one (which needs LAPACK: without it nothing is solved).
    static Result solve(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets, Eigen::Ref<Eigen::MatrixXd> b,
                        DenseLuSolver::Backend backend = DenseLuSolver::Backend::Automatic,
                        double minReciprocalCondition = 0.0,
                        DriftCholeskySolver::Precision precision = DriftCholeskySolver::Precision::Automatic);

    /// Bytes of the single precision system for n control points (what a caller budgets).
    static std::size_t workingBytes(Eigen::Index n);
};

} // namespace morva
