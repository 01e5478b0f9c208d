// The penetration force field: its piece-wise stiffness, forces, colours and compliance, and
// addDForce against finite differences of addForce.
#include "proximitylink/forcefield/PenetrationForceField.h"
#include "sofa/component/container/MechanicalObject.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"

#include <gtest/gtest.h>

using namespace sofa;
using core::objectmodel::New;
using defaulttype::Vec1d;
using defaulttype::Vec1dTypes;
typedef component::container::MechanicalObject<Vec1dTypes> MO1;
typedef component::forcefield::PenetrationForceField<Vec1dTypes> FF;
typedef helper::types::RGBAColor Color;

namespace {
// One-dimensional state with the force field attached; each element of the position and velocity
// lists is one independent degree of freedom.
struct Rig
{
    core::sptr<MO1> state = New<MO1>();
    core::sptr<FF> ff;

    Rig(const std::vector<double>& x, const std::vector<double>& v, double proximity = 0, double hard = 1e10,
        double damping = 0)
    {
        helper::vector<Vec1d> xs, vs;
        for (double e : x)
            xs.push_back(Vec1d(e));
        for (double e : v)
            vs.push_back(Vec1d(e));
        state->x.setValue(xs);
        state->init();
        state->v.setValue(vs);
        ff = New<FF>(state.get());
        ff->d_proximity.setValue(proximity);
        ff->d_hardStiffness.setValue(hard);
        ff->d_damping.setValue(damping);
        ff->d_computeColors.setValue(true);
        ff->init();
    }

    // The forces are cleared first because addForce accumulates into them; otherwise a second call
    // would return the sum of both evaluations. The call also refreshes the matrix and the
    // colours, so tests call it before reading those.
    std::vector<double> force()
    {
        state->f.setValue(helper::vector<Vec1d>(state->getSize()));
        ff->addForce(core::MechanicalParams::defaultInstance());
        std::vector<double> r;
        for (const auto& f : state->f.getValue())
            r.push_back(f[0]);
        return r;
    }
};
} // namespace

struct StiffnessCase
{
    const char* what;
    double x, v, proximity, hard, damping;
    double stiffness, force, compliance;
    Color color;
};

TEST(PenetrationForceField, PiecewiseStiffnessForcesColoursAndCompliance)
{
    const Color yellow(1, 1, 0, 1), red(1, 0, 0, 1), green(0, 1, 0, 1), orange(1, 0.7f, 0, 1);
    // Inside the band the stiffness falls linearly from the hard value: at 0.05 of 0.1 it is 100 *
    // (1 - 0.5) = 50, the force is 50 * (0.1 - 0.05) = 2.5 and the compliance 1 / 50 = 0.02. A
    // zero stiffness is expected to give a compliance of 1000 instead of a division by zero. The
    // damped row has only -2 * 0.5 = -1 as its force.
    const StiffnessCase cases[] = {
        {"penetration, defaults", -0.001, 0, 0, 1e10, 0, 1e10, 1e7, 1e-10, red},
        {"at zero, defaults", 0, 0, 0, 1e10, 0, 0, 0, 1000, orange},
        {"at zero moving out", 0, 1, 0, 1e10, 0, 0, 0, 1000, green},
        {"outside, no band", 0.5, 0, 0, 1e10, 0, 0, 0, 1000, yellow},
        {"inside the band", 0.05, -1, 0.1, 100, 0, 50, 2.5, 0.02, orange},
        {"near the surface in the band", 0.01, -1, 0.1, 100, 0, 90, 8.1, 1.0 / 90, red},
        {"separating without separating stiffness", -0.01, 0.5, 0, 1e10, 0, 0, 0, 1000, red},
        {"beyond the band, damped", 0.2, 0.5, 0.1, 100, 2, 0, -1, 1000, yellow},
    };
    for (const StiffnessCase& k : cases) {
        Rig r({k.x}, {k.v}, k.proximity, k.hard, k.damping);
        EXPECT_DOUBLE_EQ(r.ff->getStiffness(k.x, k.v), k.stiffness) << k.what;
        // The tolerance is relative for large forces: 1e7 allows an error of 0.01, while forces
        // below 1 are held to 1e-9.
        EXPECT_NEAR(r.force()[0], k.force, 1e-9 * std::max(1.0, std::abs(k.force))) << k.what;
        // A degree without stiffness must leave no stored entry at all, not an explicit zero.
        EXPECT_EQ(r.ff->K.compressedMatrix.nonZeros(), k.stiffness != 0 ? 1 : 0) << k.what;
        // Across the band the force is quadratic: K holds its derivative, twice the stiffness.
        EXPECT_DOUBLE_EQ(r.ff->K.element(0, 0), (k.x >= 0 ? -2 : -1) * k.stiffness) << k.what;
        ASSERT_EQ(r.ff->d_colors.getValue().size(), 1u);
        EXPECT_EQ(r.ff->d_colors.getValue()[0], k.color) << k.what;
        const auto* c = r.ff->getComplianceMatrix(core::MechanicalParams::defaultInstance());
        ASSERT_NE(c, nullptr);
        EXPECT_DOUBLE_EQ(c->element(0, 0), k.compliance) << k.what;
    }
}

TEST(PenetrationForceField, StiffnessMatrixHoldsOnlyTheActiveDegrees)
{
    Rig r({-0.1, 0.3, -0.2}, {0, 0, 0});
    r.force();
    EXPECT_EQ(r.ff->K.compressedMatrix.nonZeros(), 2);
    EXPECT_EQ(r.ff->K.element(0, 0), -1e10);
    EXPECT_EQ(r.ff->K.element(2, 2), -1e10);
    // The matrix keeps its full size although the middle degree, outside at 0.3, stores nothing.
    EXPECT_EQ(r.ff->K.rowSize(), 3);
}

TEST(PenetrationForceField, DForceMatchesFiniteDifferencesOfForce)
{
    // Positions in every piece: penetration, inside the band, beyond it.
    const std::vector<double> x = {-0.3, 0.02, 0.07, 0.5};
    Rig r(x, {0, -1, 0, 0}, 0.1, 100, 0);
    // The matrix has to be filled by a force evaluation before addDForce can use it.
    r.force();
    helper::vector<Vec1d> dx = {Vec1d(1), Vec1d(-2), Vec1d(0.5), Vec1d(3)};
    r.state->dx.setValue(dx);
    // force() left its result here, and addDForce adds to it, so it is cleared to leave the
    // differential alone.
    r.state->f.setValue(helper::vector<Vec1d>(x.size()));
    core::MechanicalParams params;
    params.setKFactor(1);
    r.ff->addDForce(&params); // df = K dx
    const auto df = r.state->f.getValue();
    const double h = 1e-7;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Evaluates the force of degree i after a step of s * h along dx. The coordinate is not
        // restored afterwards; later degrees read only their own component.
        auto moved = [&](double s) {
            auto* p = r.state->x.beginEdit();
            (*p)[i][0] = x[i] + s * h * dx[i][0];
            r.state->x.endEdit();
            return r.force()[i];
        };
        // A central difference has no truncation error on linear or quadratic pieces, and the
        // largest step, 3e-7, never crosses into another piece. At x = 0.02 the stiffness is 80,
        // so the slope is -160 and dx = -2 gives 320.
        const double fd = (moved(1) - moved(-1)) / (2 * h);
        EXPECT_NEAR(df[i][0], fd, 1e-6 * std::max(1.0, std::abs(fd))) << "degree " << i;
    }
}

TEST(PenetrationForceField, DampingEntersThroughTheDampingFactor)
{
    Rig r({0.5}, {0.5}, 0, 1e10, 2);
    core::MechanicalParams params;
    // With the stiffness factor at 0 only damping remains: 0.5 * -2 * 3 = -3.
    params.setKFactor(0).setBFactor(0.5);
    r.state->dx.setValue({Vec1d(3)});
    r.state->f.setValue({Vec1d(0)});
    r.ff->addDForce(&params);
    EXPECT_DOUBLE_EQ(r.state->f.getValue()[0][0], 0.5 * -2 * 3);
}

TEST(PenetrationForceField, WithoutStateItReportsAndDoesNothing)
{
    // Created before init() so that it receives the error reported there.
    helper::logging::RecordingMessageHandler rec;
    auto ff = New<FF>();
    ff->init();
    EXPECT_EQ(rec.count(helper::logging::Message::Error, "init(), no mstate !"), 1u);
    // The remaining calls have no state to work on; they must return without touching it, and the
    // compliance is a null pointer.
    ff->addForce(core::MechanicalParams::defaultInstance());
    ff->addDForce(core::MechanicalParams::defaultInstance());
    EXPECT_EQ(ff->getComplianceMatrix(core::MechanicalParams::defaultInstance()), nullptr);
    ff->reinit();
}
