/*
 * Advances a node's positions and velocities by one backward Euler step, linearised once per step.
 * solve() gathers the state, force fields, masses and constraints into a System, builds a
 * right-hand side, and lets the CGLinearSolver of the same node find the velocity change dv. The
 * matrix is never assembled: the solver calls back a lambda that sums mass and stiffness products.
 * Constraints act as projections on the state, the right-hand side and each product.
 */
#include "sofa/component/odesolver/EulerImplicitSolver.h"
#include "sofa/component/linearsolver/CGLinearSolver.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/core/behavior/Mass.h"
#include "sofa/core/behavior/ProjectiveConstraintSet.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/logging/Messaging.h"

namespace sofa {
namespace component {
namespace odesolver {

namespace {
typedef defaulttype::Vec3dTypes Types;
typedef Types::VecCoord VecCoord;
typedef Types::VecDeriv VecDeriv;

// Coordinate k of point i lands at 3 i + k, so the y of point 2 is entry 7. unflat() relies on the
// same layout.
Eigen::VectorXd flat(const VecDeriv& v)
{
    Eigen::VectorXd r(3 * v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        for (int k = 0; k < 3; ++k)
            r[Eigen::Index(3 * i + k)] = v[i][k];
    return r;
}

VecDeriv unflat(const Eigen::VectorXd& r)
{
    VecDeriv v(std::size_t(r.size() / 3));
    for (std::size_t i = 0; i < v.size(); ++i)
        for (int k = 0; k < 3; ++k)
            v[i][k] = r[Eigen::Index(3 * i + k)];
    return v;
}

// What one step works on: the node's vector state and the components acting on it.
struct System
{
    core::behavior::MechanicalState<Types>* state = nullptr;
    std::vector<core::behavior::ForceField<Types>*> forceFields;
    std::vector<core::behavior::Mass<Types>*> masses;
    std::vector<core::behavior::ProjectiveConstraintSet<Types>*> constraints;

    // Constraints are applied one after the other, each on the result of the previous one.
    void project(VecDeriv& v) const
    {
        for (auto* c : constraints)
            c->projectResponse(v);
    }
    // kFactor K dx summed over the force fields (masses included, as they may add stiffness).
    VecDeriv stiffnessTimes(const VecDeriv& dx, double kFactor) const
    {
        core::MechanicalParams mp;
        mp.setKFactor(kFactor);
        Data<VecDeriv> in, out;
        in.setValue(dx);
        // Each field adds its share to out, so it must have one entry per point beforehand.
        out.setValue(VecDeriv(dx.size()));
        for (auto* ff : forceFields)
            ff->addDForce(&mp, out, in);
        return out.getValue();
    }
    VecDeriv massTimes(const VecDeriv& dx, double factor) const
    {
        VecDeriv r(dx.size());
        for (auto* m : masses)
            m->addMDx(r, dx, factor);
        return r;
    }
};
} // namespace

EulerImplicitSolver::EulerImplicitSolver()
    : d_rayleighStiffness(initData(&d_rayleighStiffness, SReal(0), "rayleighStiffness",
                                   "Rayleigh damping coefficient related to stiffness, > 0")),
      d_rayleighMass(
          initData(&d_rayleighMass, SReal(0), "rayleighMass", "Rayleigh damping coefficient related to mass, > 0"))
{
}

void EulerImplicitSolver::solve(double h)
{
    auto* node = dynamic_cast<simulation::Node*>(getContext());
    if (!node)
        return;
    System sys;
    sys.state = node->get<core::behavior::MechanicalState<Types>>();
    auto* cg = node->get<linearsolver::CGLinearSolver>();
    if (!sys.state || !cg) {
        msg_error(this) << "a vector state and a CGLinearSolver are needed in the node";
        return;
    }
    node->getObjects(sys.forceFields);
    node->getObjects(sys.masses);
    node->getObjects(sys.constraints);
    const double rk = d_rayleighStiffness.getValue(), rm = d_rayleighMass.getValue();

    Data<VecCoord>& xData = *sys.state->write(core::VecCoordId::position);
    Data<VecDeriv>& vData = *sys.state->write(core::VecDerivId::velocity);
    VecCoord x = xData.getValue();
    VecDeriv v = vData.getValue();
    // Gives each point a velocity entry, since the loops below index x, v and b together.
    v.resize(x.size());
    // The state is made to satisfy the constraints first, so that forces are computed at the
    // constrained positions.
    for (auto* c : sys.constraints) {
        c->projectPosition(x);
        c->projectVelocity(v);
    }
    // The force fields read xData and not the local copy, so the projected positions must be
    // stored before addForce().
    xData.setValue(x);

    // Right-hand side h (f + (h + rk) K v - rm M v).
    Data<VecDeriv>& fData = *sys.state->write(core::VecDerivId::force);
    // Starts the sum afresh at the size of x; otherwise forces of the previous step would be
    // counted again.
    fData.setValue(VecDeriv(x.size()));
    core::MechanicalParams mp;
    mp.setDt(h);
    Data<VecDeriv> vIn;
    vIn.setValue(v);
    for (auto* ff : sys.forceFields)
        ff->addForce(&mp, fData, xData, vIn);
    VecDeriv b = fData.getValue();
    // The h part comes from the force at the end of the step, f + h K (v + dv), and the rk part
    // from Rayleigh damping; both multiply K v.
    const VecDeriv kv = sys.stiffnessTimes(v, h + rk);
    const VecDeriv mv = sys.massTimes(v, rm);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = (b[i] + kv[i] - mv[i]) * h;
    sys.project(b);

    // Left-hand side (1 + h rm) M - h (h + rk) K. With h = 0.1, rk = 0.1 and rm = 0.5 the factors
    // are 1.05 and -0.02.
    const double mFactor = 1 + h * rm, kFactor = -h * (h + rk);
    // Projecting before and after the product keeps the operator symmetric, as conjugate gradients
    // require, and keeps constrained entries out of the search.
    const auto A = [&](const Eigen::VectorXd& in, Eigen::VectorXd& out) {
        VecDeriv p = unflat(in);
        sys.project(p);
        VecDeriv r = sys.massTimes(p, mFactor);
        const VecDeriv kp = sys.stiffnessTimes(p, kFactor);
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] += kp[i];
        sys.project(r);
        out = flat(r);
    };
    // Left empty, so the linear solver starts from zero rather than from a guess.
    Eigen::VectorXd dv;
    cg->solve(A, flat(b), dv);
    const VecDeriv dvs = unflat(dv);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Velocity comes first: the position moves with the new velocity, which is what makes the
        // scheme implicit.
        v[i] += dvs[i];
        x[i] += v[i] * h;
    }
    // Integration may have moved constrained points, so they are put back before the results are
    // stored.
    for (auto* c : sys.constraints) {
        c->projectVelocity(v);
        c->projectPosition(x);
    }
    vData.setValue(v);
    xData.setValue(x);
}

int EulerImplicitSolverClass =
    core::RegisterObject("Implicit time integrator using backward Euler scheme").add<EulerImplicitSolver>(true);

} // namespace odesolver
} // namespace component
} // namespace sofa
