#pragma once

#include "sofa/config.h"
#include "sofa/core/objectmodel/BaseObject.h"

namespace sofa {
namespace component {
namespace odesolver {

/// Implicit (backward) Euler time integration of the vector state of its node: one linearised
/// step (M (1 + h rm) - h (h + rk) K) dv = h (f + (h + rk) K v - rm M v), solved by the node's
/// `CGLinearSolver`, then v += dv and x += h v. The node's force fields and masses give f, K and
/// M; its projective constraints set the driven positions first and remove constrained entries
/// from every vector. Rayleigh damping: "rayleighStiffness" (rk), "rayleighMass" (rm).
class EulerImplicitSolver : public core::objectmodel::BaseObject
{
    SOFA_CLASS(EulerImplicitSolver, core::objectmodel::BaseObject)
public:
    EulerImplicitSolver();

    /// One step of length dt.
    void solve(double dt);

    Data<SReal> d_rayleighStiffness;
    Data<SReal> d_rayleighMass;
};

} // namespace odesolver
} // namespace component
} // namespace sofa
