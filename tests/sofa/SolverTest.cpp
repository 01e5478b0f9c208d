// Time integration, linear solver, elastic tetrahedra, rigidly carried points and projective
// constraints of the stand-in.
#include "sofa/component/container/MechanicalObject.h"
#include "sofa/component/forcefield/TetrahedronFEMForceField.h"
#include "sofa/component/linearsolver/CGLinearSolver.h"
#include "sofa/component/mapping/RigidMapping.h"
#include "sofa/component/mass/UniformMass.h"
#include "sofa/component/odesolver/EulerImplicitSolver.h"
#include "sofa/component/projectiveconstraintset/FixedConstraint.h"
#include "sofa/component/projectiveconstraintset/PrescribedPositionConstraint.h"
#include "sofa/simulation/DefaultAnimationLoop.h"
#include "sofa/simulation/Simulation.h"
#include "sofa/simulation/graph/DAGSimulation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sofa;
using core::objectmodel::New;
using defaulttype::Vec3d;
using defaulttype::Vec3dTypes;
typedef component::container::MechanicalObject<Vec3dTypes> MO3;
typedef component::container::MechanicalObject<defaulttype::Rigid3dTypes> MORigid;
typedef component::forcefield::TetrahedronFEMForceField FEM;
typedef helper::vector<Vec3d> VecVec3d;

namespace {

// A column of cubes along z, each split into its eight corner tetrahedra's five-tetrahedron cover.
struct Bar
{
    // Points run with i fastest, then j, then k, so corner (i, j, k) has index 4k + 2j + i. For
    // example (1, 0, 2) is point 9.
    VecVec3d points;
    typedef core::topology::Topology::Tetrahedron Tet;
    core::topology::Topology::SeqTetrahedra tets;
    // Builds 4 * (cubes + 1) points and 5 * cubes tetrahedra. The bottom face is the first four
    // points and the top face the last four, which the solver test relies on for its constraint
    // indices.
    explicit Bar(int cubes)
    {
        for (int k = 0; k <= cubes; ++k)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    points.push_back(Vec3d(i, j, k));
        for (int k = 0; k < cubes; ++k) {
            // Gives the point index of a corner of cube k. It must match the loop order above: a
            // dk of 1 steps to the next layer, four points further.
            auto c = [k](int i, int j, int dk) { return unsigned(4 * (k + dk) + 2 * j + i); };
            // five tetrahedra, all positively oriented
            tets.push_back(Tet(c(0, 0, 0), c(1, 0, 0), c(0, 1, 0), c(0, 0, 1)));
            tets.push_back(Tet(c(1, 1, 0), c(0, 1, 0), c(1, 0, 0), c(1, 1, 1)));
            tets.push_back(Tet(c(1, 0, 1), c(0, 0, 1), c(1, 1, 1), c(1, 0, 0)));
            tets.push_back(Tet(c(0, 1, 1), c(1, 1, 1), c(0, 0, 1), c(0, 1, 0)));
            // The first four elements each cut off one cube corner and have volume 1/6. This one
            // fills the middle with volume 1/3, so the five add up to the unit cube.
            tets.push_back(Tet(c(1, 0, 0), c(0, 1, 0), c(0, 0, 1), c(1, 1, 1)));
        }
    }
};

// Turns about the z axis through the origin and then adds the shift. To turn about another
// vertical axis, a caller subtracts a point of that axis first and adds it back afterwards.
VecVec3d rotateZ(const VecVec3d& x, double angle, Vec3d shift = Vec3d())
{
    VecVec3d r;
    for (const Vec3d& p : x)
        r.push_back(Vec3d(std::cos(angle) * p[0] - std::sin(angle) * p[1],
                          std::sin(angle) * p[0] + std::cos(angle) * p[1], p[2]) +
                    shift);
    return r;
}

// One node holding a point set and the elastic force field. Positions, tetrahedra and stiffness
// are set before node->init(), so initialisation sees the whole mesh in its undeformed shape.
struct FemFixture
{
    simulation::Node::SPtr node = simulation::Node::create("n");
    MO3::SPtr mo = New<MO3>();
    FEM::SPtr fem = New<FEM>();
    explicit FemFixture(const Bar& bar)
    {
        mo->x.setValue(bar.points);
        fem->d_tetrahedra.setValue(bar.tets);
        fem->d_youngModulus.setValue(100.0);
        node->addObject(mo);
        node->addObject(fem);
        node->init();
    }
    // Evaluates the force field directly at x, passing its own data rather than the positions held
    // by mo. The forces start at zero so that the result is the contribution of this call alone,
    // and the zero velocities leave no motion to account for. The call also sets the element
    // rotations that a later addDForce uses.
    VecVec3d force(const VecVec3d& x)
    {
        Data<VecVec3d> f, xd, v;
        f.setValue(VecVec3d(x.size()));
        xd.setValue(x);
        v.setValue(VecVec3d(x.size()));
        fem->addForce(core::MechanicalParams::defaultInstance(), f, xd, v);
        return f.getValue();
    }
};

// An empty input gives 0.
double maxNorm(const VecVec3d& v)
{
    double m = 0;
    for (const Vec3d& e : v)
        m = std::max(m, e.norm());
    return m;
}

} // namespace

TEST(TetrahedronFEM, RigidMotionsCostNoForceAndStretchPullsBack)
{
    const Bar bar(3);
    FemFixture f(bar);
    // Three cubes of five tetrahedra make 15 elements, and none of them may be left out.
    EXPECT_EQ(f.fem->getNbActiveElements(), bar.tets.size());
    // a large rotation with a shift: no force, no energy (the elements turn with the body)
    const VecVec3d turned = rotateZ(bar.points, 1.2, Vec3d(3, -2, 5));
    EXPECT_LT(maxNorm(f.force(turned)), 1e-9);
    Data<VecVec3d> xd;
    xd.setValue(turned);
    EXPECT_NEAR(f.fem->getPotentialEnergy(core::MechanicalParams::defaultInstance(), xd), 0.0, 1e-12);
    // stretched along z: the top is pulled down, the bottom up, forces sum to zero
    VecVec3d stretched = bar.points;
    // Scales from z = 0, so the bottom layer stays where it is and the top moves from 3 to 3.3.
    for (Vec3d& p : stretched)
        p[2] *= 1.1;
    const VecVec3d fs = f.force(stretched);
    Vec3d sum;
    for (const Vec3d& e : fs)
        sum += e;
    EXPECT_LT(sum.norm(), 1e-9);
    // The last point lies in the top face and the first in the bottom face, following the point
    // order of Bar.
    EXPECT_LT(fs.back()[2], 0.0);
    EXPECT_GT(fs.front()[2], 0.0);
}

// Compares the stiffness applied to a small displacement with the force that this displacement
// really causes. The starting shape is turned by 0.7 rad, so a stiffness that ignored the element
// rotations would not match.
TEST(TetrahedronFEM, StiffnessMatchesTheChangeOfForceOfTheTurnedElement)
{
    const Bar bar(2);
    FemFixture f(bar);
    const VecVec3d x = rotateZ(bar.points, 0.7);
    f.force(x); // sets the element rotations
    VecVec3d dx(x.size());
    // The displacement varies from point to point, so it deforms the elements instead of just
    // moving the bar. At a scale of 1e-6 the terms of second order in dx stay below the tolerance
    // used in the comparison.
    for (std::size_t i = 0; i < dx.size(); ++i)
        dx[i] = Vec3d(std::sin(3.0 * i), std::cos(5.0 * i), 0.5) * 1e-6;
    VecVec3d xp = x;
    for (std::size_t i = 0; i < x.size(); ++i)
        xp[i] += dx[i];
    const VecVec3d f1 = f.force(xp);
    // Evaluating at xp changed the element rotations. This call brings back those of x, the state
    // at which addDForce has to be taken.
    f.force(x);
    Data<VecVec3d> df, ddx;
    df.setValue(VecVec3d(x.size()));
    ddx.setValue(dx);
    f.fem->addDForce(core::MechanicalParams::defaultInstance(), df, ddx);
    // x is a purely turned rest shape and so carries no force. That is why f1 is compared directly
    // and no starting force is subtracted.
    for (std::size_t i = 0; i < x.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(df.getValue()[i][c], f1[i][c], 1e-9) << i;
}

TEST(CGLinearSolver, SolvesASymmetricPositiveDefiniteSystem)
{
    auto cg = New<component::linearsolver::CGLinearSolver>();
    cg->d_maxIter.setValue(50);
    cg->d_tolerance.setValue(1e-12);
    Eigen::MatrixXd M(3, 3);
    // The leading minors are 4, 11 and 18, all positive, so this symmetric matrix is positive
    // definite as conjugate gradients require.
    M << 4, 1, 0, 1, 3, 1, 0, 1, 2;
    const Eigen::VectorXd b = Eigen::Vector3d(1, 2, 3);
    Eigen::VectorXd x;
    // The solver sees the matrix through this product function and never as stored entries. x goes
    // in empty.
    const unsigned int it = cg->solve([&](const Eigen::VectorXd& in, Eigen::VectorXd& out) { out = M * in; }, b, x);
    // In exact arithmetic conjugate gradients need at most one iteration per unknown, here three,
    // so the limit of 50 should play no part.
    EXPECT_LE(it, 3u);
    EXPECT_LT((M * x - b).norm(), 1e-10);
}

// Checks positions first, then velocities and forces. The order matters because the lever arms in
// the velocity and force parts belong to the frame pose last applied.
TEST(RigidMapping, CarriesPointsAndItsTransposeIsTheAdjoint)
{
    auto root = simulation::Node::create("root");
    auto frame = New<MORigid>();
    defaulttype::Rigid3dTypes::Coord c0;
    c0.getCenter() = Vec3d(1, 2, 3);
    frame->x.setValue({c0});
    root->addObject(frame);
    auto child = root->createChild("points");
    auto pts = New<MO3>();
    // These are world positions. The mapping is given no points of its own, so init derives them
    // relative to the frame: (1, 2, 4) minus the centre (1, 2, 3) gives (0, 0, 1).
    pts->x.setValue({Vec3d(1, 2, 4), Vec3d(2, 2, 3), Vec3d(0, 0, 0)});
    child->addObject(pts);
    auto map = New<component::mapping::RigidMapping>();
    child->addObject(map);
    root->init();
    ASSERT_EQ(map->d_points.getValue().size(), 3u);
    EXPECT_EQ(map->d_points.getValue()[0], Vec3d(0, 0, 1));

    // turn the frame a quarter about z and move it: the points follow, distances kept
    defaulttype::Rigid3dTypes::Coord c1;
    c1.getCenter() = Vec3d(0, 0, 10);
    c1.getOrientation() = helper::Quater<double>::axisToQuat(Vec3d(0, 0, 1), M_PI / 2);
    frame->x.setValue({c1});
    static_cast<core::BaseMapping*>(map.get())->apply();
    const VecVec3d& x = pts->x.getValue();
    // This point lies on the turning axis, so it only follows the centre: (0, 0, 1) plus (0, 0,
    // 10).
    EXPECT_NEAR((x[0] - Vec3d(0, 0, 11)).norm(), 0, 1e-12);
    // The local point (1, 0, 0) turns to (0, 1, 0) and then moves up by 10.
    EXPECT_NEAR((x[1] - Vec3d(0, 1, 10)).norm(), 0, 1e-12);
    EXPECT_NEAR((x[2] - x[0]).norm(), (Vec3d(0, 0, 0) - Vec3d(1, 2, 4)).norm(), 1e-12);

    // <J v, f> == <v, J^T f>
    defaulttype::Rigid3dTypes::Deriv v;
    v.getVCenter() = Vec3d(0.3, -1, 2);
    v.getVOrientation() = Vec3d(0.5, 0.2, -0.7);
    frame->v.setValue({v});
    static_cast<core::BaseMapping*>(map.get())->applyJ();
    const VecVec3d forces = {Vec3d(1, 0, 2), Vec3d(-1, 3, 0.5), Vec3d(0.2, 0.1, 0)};
    pts->f.setValue(forces);
    // Cleared first, so that F holds what these three point forces contribute and nothing else.
    frame->f.setValue({defaulttype::Rigid3dTypes::Deriv()});
    static_cast<core::BaseMapping*>(map.get())->applyJT();
    double lhs = 0;
    // The power of the point forces on the point velocities. The frame must give the same number
    // as force times linear velocity plus torque times angular velocity.
    for (std::size_t i = 0; i < 3; ++i)
        lhs += pts->v.getValue()[i] * forces[i];
    const auto& F = frame->f.getValue()[0];
    EXPECT_NEAR(lhs, v.getVCenter() * F.getVCenter() + v.getVOrientation() * F.getVOrientation(), 1e-12);
}

TEST(EulerImplicitSolver, BarRelaxesTowardItsDrivenEndWhileTheFixedEndStays)
{
    simulation::setSimulation(new simulation::graph::DAGSimulation());
    const Bar bar(4);
    auto root = simulation::Node::create("root");
    // Without gravity the turned end is the one load on the bar, so the rest state can be
    // predicted.
    root->gravity_.setValue(Vec3d(0, 0, 0));
    root->setDt(1.0);
    root->addObject(New<simulation::DefaultAnimationLoop>());
    auto solver = New<component::odesolver::EulerImplicitSolver>();
    solver->d_rayleighStiffness.setValue(0.1);
    root->addObject(solver);
    auto cg = New<component::linearsolver::CGLinearSolver>();
    cg->d_maxIter.setValue(200);
    cg->d_tolerance.setValue(1e-10);
    root->addObject(cg);
    auto mo = New<MO3>();
    mo->x.setValue(bar.points);
    root->addObject(mo);
    auto mass = New<component::mass::UniformMass<Vec3dTypes>>();
    // With so little mass, the elastic and damping terms outweigh inertia, and the motion dies out
    // within the 30 steps below.
    mass->d_totalMass.setValue(1e-3);
    root->addObject(mass);
    auto fem = New<FEM>();
    fem->d_tetrahedra.setValue(bar.tets);
    fem->d_youngModulus.setValue(100.0);
    root->addObject(fem);
    auto fixed = New<component::projectiveconstraintset::FixedConstraint<Vec3dTypes>>();
    // The first four points of Bar are its bottom face.
    fixed->d_indices.setValue({0, 1, 2, 3});
    root->addObject(fixed);
    // the top face is turned by 40 degrees about the bar's axis
    auto driven = New<component::projectiveconstraintset::PrescribedPositionConstraint<Vec3dTypes>>();
    const std::size_t n = bar.points.size();
    // The last four points are the top face. d_positions below must list its targets in this same
    // order.
    driven->d_indices.setValue({unsigned(n - 4), unsigned(n - 3), unsigned(n - 2), unsigned(n - 1)});
    const VecVec3d top(bar.points.end() - 4, bar.points.end());
    const double angle = 40 * M_PI / 180;
    // The bar's square section is centred at (0.5, 0.5), while rotateZ turns about the origin.
    // Hence the subtraction before the turn and the addition after it.
    const Vec3d axis(0.5, 0.5, 0);
    VecVec3d topTurned;
    for (const Vec3d& p : top)
        topTurned.push_back(rotateZ({p - axis}, angle)[0] + axis);
    driven->d_positions.setValue(topTurned);
    root->addObject(driven);
    simulation::getSimulation()->init(root.get());

    // A step of 0 takes the root's own dt of 1.0, so the loop covers 30 time units.
    for (int i = 0; i < 30; ++i)
        simulation::getSimulation()->animate(root.get(), 0.0);
    const VecVec3d& x = mo->x.getValue();
    // Exact equality is intended: the constraint must keep these points from moving at all, not
    // merely pull them back.
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(x[i], bar.points[i]);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR((x[n - 4 + k] - topTurned[k]).norm(), 0, 1e-12);
    // at rest: the middle section is turned about half way and the velocities have died out
    EXPECT_LT(maxNorm(mo->v.getValue()), 1e-6);
    // Points 8 and 9 are neighbours in layer 2 of layers 0 to 4 and lie along x at rest, so the
    // direction of this edge gives the twist. Half of 40 degrees is 0.349 rad, and the tolerance
    // of 0.05 is about 3 degrees.
    const Vec3d mid = x[4 * 2 + 1] - x[4 * 2 + 0];
    EXPECT_NEAR(std::atan2(mid[1], mid[0]), angle / 2, 0.05);
    // The simulation is global to the process, so it is removed here to keep it from reaching
    // other tests.
    simulation::setSimulation(nullptr);
}
