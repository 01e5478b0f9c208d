/*
 * Solves A x = b by conjugate gradients, with A given only as a callable that writes its product
 * with a vector, so no matrix is stored. The recurrences assume a symmetric positive definite A.
 * An x of the same size as b serves as the starting guess, and the iteration count and relative
 * residual are published in two fields at the end.
 */
#include "sofa/component/linearsolver/CGLinearSolver.h"
#include "sofa/core/ObjectFactory.h"

#include <cmath>

namespace sofa {
namespace component {
namespace linearsolver {

CGLinearSolver::CGLinearSolver()
    : d_maxIter(initData(&d_maxIter, 25u, "iterations", "maximum number of iterations")),
      d_tolerance(initData(&d_tolerance, SReal(1e-5), "tolerance", "desired precision of the residual, relative")),
      d_smallDenominatorThreshold(
          initData(&d_smallDenominatorThreshold, SReal(1e-30), "threshold", "minimum value of the denominator")),
      d_lastIterations(initData(&d_lastIterations, 0u, "lastIterations", "iterations of the last solve")),
      d_lastResidual(initData(&d_lastResidual, SReal(0), "lastResidual", "relative residual of the last solve"))
{
}

unsigned int CGLinearSolver::solve(const Operator& A, const Eigen::VectorXd& b, Eigen::VectorXd& x)
{
    if (x.size() != b.size())
        x = Eigen::VectorXd::Zero(b.size());
    const double bNorm2 = b.squaredNorm();
    const double tol2 = d_tolerance.getValue() * d_tolerance.getValue();
    const double threshold = d_smallDenominatorThreshold.getValue();
    Eigen::VectorXd r = b, q(b.size());
    // With a zero guess the residual is b itself, which saves one product with A.
    if (x.squaredNorm() > 0) {
        A(x, q);
        r -= q;
    }
    Eigen::VectorXd p = r;
    double rho = r.squaredNorm();
    unsigned int it = 0;
    const unsigned int maxIter = d_maxIter.getValue();
    // Squared norms are compared: a tolerance of 1e-5 stops the loop once |r| <= 1e-5 |b|.
    while (it < maxIter && bNorm2 > 0 && rho > tol2 * bNorm2) {
        A(p, q);
        const double den = p.dot(q);
        // Leaves before the division; x keeps the value of the last completed iteration.
        if (std::fabs(den) <= threshold)
            break;
        const double alpha = rho / den;
        x += alpha * p;
        r -= alpha * q;
        const double rhoNext = r.squaredNorm();
        // Needs the old rho, so it must come before rho is overwritten.
        p = r + (rhoNext / rho) * p;
        rho = rhoNext;
        ++it;
    }
    d_lastIterations.setValue(it);
    d_lastResidual.setValue(bNorm2 > 0 ? std::sqrt(rho / bNorm2) : 0.0);
    return it;
}

int CGLinearSolverClass = core::RegisterObject("Linear system solver using the conjugate gradient iterative algorithm")
                              .add<CGLinearSolver>(true);

} // namespace linearsolver
} // namespace component
} // namespace sofa
