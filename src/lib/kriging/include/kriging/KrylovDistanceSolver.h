#pragma once

#include "kriging/SchwarzPreconditioner.h"

#include <Eigen/Core>

namespace morva {

/// Solves the Euclidean kriging system in three dimensions from the control points without any
/// n x n matrix: restarted flexible GMRES on the vectors orthogonal to the drift columns, each
/// product with A computed from the points (exact distances, O(n^2), the evaluator's packed
/// path), preconditioned by a SchwarzPreconditioner (O(n) small systems). A handful of tens of
/// products replace the O(n^3) factorisation, and nuggets are no obstacle: nothing here needs the
/// system to be definite.
///
/// With a drift [A P; P^T 0] [w; c] = [y; 0]: w = u with P^T u = 0 and the projected residual of
/// A u - y zero, then c from the least-squares fit of y - A w on P. Without a drift, A w = y
/// is the same system with the constant drift solved twice (for y, and for the constraint
/// 1^T v = 1 with a zero right-hand side): w = w1 - (c1 / cv) v.
///
/// A column is done when its residual, computed from the points, is as small as a double
/// precision factorisation leaves it (eps |A| |w|, with the margin for the rounding of the
/// products). The whole system's residual is checked at the end as the other solvers do. It
/// declines, leaving b untouched, where it cannot get there within its products or the
/// preconditioner cannot be built: the caller then solves the usual way. The result does not
/// depend on the threads.
class KrylovDistanceSolver
{
public:
    struct Result
    {
        bool solved = false;
        int products = 0;   ///< products with A computed from the points
        int iterations = 0; ///< GMRES steps (each one product and one preconditioner application)
    };

    /// From this many control points the iterations cost less than the dense factorisations.
    static constexpr Eigen::Index kMinOrder = 2500;

    /// With the linear drift (constant and coordinates): `b` is (n + 4) x d, its last four rows
    /// zero, overwritten by [w; c] when solved.
    static Result solveWithDrift(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                                 Eigen::Ref<Eigen::MatrixXd> b,
                                 const SchwarzPreconditioner::Options& options = SchwarzPreconditioner::Options());
    /// Without a drift: `b` is n x d, overwritten by w when solved.
    static Result solveWithoutDrift(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                                    Eigen::Ref<Eigen::MatrixXd> b,
                                    const SchwarzPreconditioner::Options& options = SchwarzPreconditioner::Options());
};

} // namespace morva
