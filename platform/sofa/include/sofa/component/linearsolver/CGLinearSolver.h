#pragma once

#include "sofa/config.h"
#include "sofa/core/objectmodel/BaseObject.h"

#include <Eigen/Core>

#include <functional>

namespace sofa {
namespace component {
namespace linearsolver {

/// Conjugate gradient on a symmetric positive definite operator given as a product, so that the
/// matrix is never built. Stops after "iterations" steps, when the residual falls below
/// "tolerance" relative to the right-hand side, or when a denominator falls below "threshold".
class CGLinearSolver : public core::objectmodel::BaseObject
{
    SOFA_CLASS(CGLinearSolver, core::objectmodel::BaseObject)
public:
    typedef std::function<void(const Eigen::VectorXd& in, Eigen::VectorXd& out)> Operator;

    CGLinearSolver();

    /// Solves A x = b starting from x (resized to b's size and zeroed when sizes differ).
    /// Returns the number of iterations made.
    unsigned int solve(const Operator& A, const Eigen::VectorXd& b, Eigen::VectorXd& x);

    Data<unsigned int> d_maxIter;
    Data<SReal> d_tolerance;
    Data<SReal> d_smallDenominatorThreshold;
    /// Iterations of the last solve, and its last relative residual (outputs).
    Data<unsigned int> d_lastIterations;
    Data<SReal> d_lastResidual;
};

} // namespace linearsolver
} // namespace component
} // namespace sofa
