// States, mappings with sparse Jacobians, force fields and drawing.
#include "sofa/component/container/MechanicalObject.h"
#include "sofa/component/linearsolver/EigenSparseMatrix.h"
#include "sofa/core/Mapping.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/core/behavior/ForceField.h"
#include "sofa/core/visual/VisualParams.h"
#include "sofa/simulation/Node.h"

#include <gtest/gtest.h>

using namespace sofa;
using core::objectmodel::New;
using defaulttype::Vec1d;
using defaulttype::Vec1dTypes;
using defaulttype::Vec3d;
using defaulttype::Vec3dTypes;
typedef component::container::MechanicalObject<Vec3dTypes> MO3;
typedef component::container::MechanicalObject<Vec1dTypes> MO1;

namespace {

// out[i] = direction . x[i]: one row per point with the three direction entries.
class ProjectOnDirection : public core::Mapping<Vec3dTypes, Vec1dTypes>
{
public:
    SOFA_CLASS(ProjectOnDirection, SOFA_TEMPLATE2(core::Mapping, Vec3dTypes, Vec1dTypes))
    typedef component::linearsolver::EigenSparseMatrix<Vec3dTypes, Vec1dTypes> Jacobian;

    ProjectOnDirection() : direction(initData(&direction, Vec3d(0, 0, 1), "direction", "projection direction")) {}

    // Computes the projected positions and rebuilds J in the same pass. It therefore has to run
    // before applyJ, applyJT or getJs, which use the stored matrix, and again after the direction
    // or the force mask changes.
    void apply(const core::MechanicalParams*, OutDataVecCoord& out, const InDataVecCoord& in) override
    {
        const auto& x = in.getValue();
        const Vec3d d = direction.getValue();
        helper::WriteOnlyAccessor<OutDataVecCoord> o(out);
        o.resize(x.size());
        // One row per point and three columns per point: 3 points give a 3 x 9 matrix.
        J.resize(long(x.size()), long(3 * x.size()));
        for (std::size_t i = 0; i < x.size(); ++i) {
            o[i][0] = x[i] * d;
            // Rows are begun in increasing order, also for points the mask leaves out, so that
            // those become empty rows and the row numbers still match the outputs.
            J.beginRow(long(i));
            // The mask limits the Jacobian rows alone; the position of a masked output was already
            // written above.
            if (getToModel()->forceMask.getEntry(i))
                for (int k = 0; k < 3; ++k)
                    J.insertBack(long(i), long(3 * i + k), d[k]);
        }
        // Closes the matrix after the last insertion, before any product uses it.
        J.finalize();
        // Js points to the member J, so it is valid as long as this mapping lives. Assigning
        // instead of appending keeps a single entry however often apply runs.
        Js.assign(1, &J);
    }
    void applyJ(const core::MechanicalParams*, OutDataVecDeriv& out, const InDataVecDeriv& in) override
    {
        // A row left empty by the mask gives a zero velocity here.
        J.mult(out, in);
    }
    void applyJT(const core::MechanicalParams*, InDataVecDeriv& out, const OutDataVecDeriv& in) override
    {
        // Adds to the parent forces instead of replacing them, so the caller decides what they
        // start from.
        J.addMultTranspose(out, in);
    }
    const helper::vector<defaulttype::BaseMatrix*>* getJs() override { return &Js; }

    Data<Vec3d> direction;
    Jacobian J;
    helper::vector<defaulttype::BaseMatrix*> Js;
};

// f -= k x on every degree of freedom.
class Spring1d : public core::behavior::ForceField<Vec1dTypes>
{
public:
    SOFA_CLASS(Spring1d, SOFA_TEMPLATE(core::behavior::ForceField, Vec1dTypes))
    using Inherit1::addDForce;
    using Inherit1::addForce;
    using Inherit1::getPotentialEnergy;
    // Uses the stiffness 2 and subtracts from the force already present: a position of 3 adds -6.
    // The force vector needs at least as many entries as the position vector.
    void addForce(const core::MechanicalParams*, DataVecDeriv& f, const DataVecCoord& x, const DataVecDeriv&) override
    {
        helper::WriteAccessor<DataVecDeriv> fa(f);
        const auto& xs = x.getValue();
        for (std::size_t i = 0; i < xs.size(); ++i)
            fa[i][0] -= 2.0 * xs[i][0];
    }
    // Change of the force for a displacement dx, scaled by the stiffness factor of the parameters:
    // with kFactor 0.5 and dx 1 it adds -0.5 * 2 * 1 = -1.
    void addDForce(const core::MechanicalParams* mparams, DataVecDeriv& df, const DataVecDeriv& dx) override
    {
        helper::WriteAccessor<DataVecDeriv> d(df);
        for (std::size_t i = 0; i < dx.getValue().size(); ++i)
            d[i][0] -= mparams->kFactor() * 2.0 * dx.getValue()[i][0];
    }
    SReal getPotentialEnergy(const core::MechanicalParams*, const DataVecCoord&) const override { return 0; }
};

} // namespace

TEST(SofaMechanical, StateFromSceneTextAndResize)
{
    core::objectmodel::BaseObjectDescription desc("dofs", "MechanicalObject");
    // Six numbers are read as two points of three coordinates.
    desc.setAttribute("position", "1 2 3 4 5 6");
    auto obj = core::ObjectFactory::CreateObject(nullptr, &desc);
    auto* mo = dynamic_cast<MO3*>(obj.get());
    ASSERT_NE(mo, nullptr);
    mo->init();
    EXPECT_EQ(mo->getSize(), 2u);
    // The description gave positions alone; init has to fill the rest positions from them and size
    // the velocities to match.
    EXPECT_EQ(mo->readRestPositions().ref(), mo->readPositions().ref());
    EXPECT_EQ(mo->readVelocities().size(), 2u);
    mo->resize(3);
    // Resizing reaches the other state vectors too, not just the positions.
    EXPECT_EQ(mo->readForces().size(), 3u);
}

TEST(SofaMechanical, MappingWithDefaultStatesAndMaskedJacobian)
{
    auto root = simulation::Node::create("root");
    auto points = New<MO3>();
    points->x.setValue({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    root->addObject(points);
    auto child = root->createChild("distances");
    auto dist = New<MO1>();
    child->addObject(dist);
    auto mapping = New<ProjectOnDirection>();
    mapping->direction.setValue(Vec3d(1, 0, 1));
    child->addObject(mapping);
    // The mapping names no states, so init has to find them: the state of the parent node becomes
    // the input and the one in its own node the output.
    root->init();
    ASSERT_EQ(mapping->getFromModel(), points.get());
    ASSERT_EQ(mapping->getToModel(), dist.get());

    // The apply overloads of ProjectOnDirection hide the short forms of the base class, so the
    // calls go through a BaseMapping pointer.
    core::BaseMapping* base = mapping.get();
    base->apply();
    // With direction (1, 0, 1) the results are 1 + 3, 4 + 6 and 7 + 9.
    EXPECT_EQ(dist->x.getValueString(), "4 10 16");

    points->v.setValue({{1, 0, 0}, {0, 0, 2}, {0, 1, 0}});
    base->applyJ();
    // The third velocity points along y, which the direction ignores, so its projection is 0.
    EXPECT_EQ(dist->v.getValueString(), "1 2 0");

    // Only output 1 carries force: the other rows stay empty.
    dist->forceMask.activate(true);
    // Clears the entry of all three outputs first, then turns on the middle one.
    dist->forceMask.assign(3, false);
    dist->forceMask.insertEntry(1);
    // The mask is read while J is built, so it takes effect after another apply.
    base->apply();
    // Row 1 stores all three direction entries, including the zero for y.
    EXPECT_EQ(mapping->J.compressedMatrix.nonZeros(), 3);
    dist->f.setValue({Vec1d(10), Vec1d(20), Vec1d(30)});
    // applyJT accumulates, so the parent forces are set to zero first.
    points->f.setValue({Vec3d(), Vec3d(), Vec3d()});
    base->applyJT();
    // Point 1 receives 20 * (1, 0, 1). The forces 10 and 30 vanish because rows 0 and 2 are empty.
    EXPECT_EQ(points->f.getValueString(), "0 0 0 20 0 20 0 0 0");
    // Column 5 is 3 * 1 + 2, the z coordinate of point 1, where the direction entry is 1.
    EXPECT_EQ(base->getJs()->front()->element(1, 5), 1.0);
}

TEST(SofaMechanical, MultiMappingLinksAndForceField)
{
    // Multi-mapping that joins the positions of its inputs, in the order of the links, into its
    // first output. Velocities and forces are not passed on, as the test checks positions alone.
    struct Concat : core::MultiMapping<Vec1dTypes, Vec1dTypes>
    {
        void apply(const core::MechanicalParams*, const helper::vector<OutDataVecCoord*>& out,
                   const helper::vector<const InDataVecCoord*>& in) override
        {
            typename Out::VecCoord all;
            for (auto* d : in)
                all.insert(all.end(), d->getValue().begin(), d->getValue().end());
            out[0]->setValue(all);
        }
        void applyJ(const core::MechanicalParams*, const helper::vector<OutDataVecDeriv*>&,
                    const helper::vector<const InDataVecDeriv*>&) override
        {
        }
        void applyJT(const core::MechanicalParams*, const helper::vector<InDataVecDeriv*>&,
                     const helper::vector<const OutDataVecDeriv*>&) override
        {
        }
    };
    auto root = simulation::Node::create("root");
    auto a = New<MO1>(), b = New<MO1>(), out = New<MO1>();
    a->setName("a");
    b->setName("b");
    a->x.setValue({Vec1d(1)});
    b->x.setValue({Vec1d(2), Vec1d(3)});
    root->addObject(a);
    root->addObject(b);
    auto child = root->createChild("c");
    out->setName("out");
    child->addObject(out);
    core::sptr<Concat> m(new Concat);
    core::objectmodel::BaseObjectDescription desc("m", "Concat");
    // Two links separated by a space make two inputs; "../" climbs from node "c" to the root,
    // where a and b live.
    desc.setAttribute("input", "@../a @../b");
    desc.setAttribute("output", "@out");
    // The mapping is not in the graph yet when its links are parsed. They are checked after it has
    // been added and the root initialised.
    m->parse(&desc);
    child->addObject(m);
    root->init();
    ASSERT_EQ(m->getFrom().size(), 2u);
    static_cast<core::BaseMapping*>(m.get())->apply();
    // One value from a followed by two from b, so the input order is visible in the result.
    EXPECT_EQ(out->x.getValueString(), "1 2 3");

    auto spring = New<Spring1d>();
    child->addObject(spring);
    // The root was initialised before the spring was added, so the spring is initialised by hand.
    // It then finds the state of its own node.
    spring->init();
    ASSERT_EQ(spring->getMState(), out.get());
    EXPECT_FALSE(spring->isCompliance.getValue());
    // addForce accumulates, so the forces start at zero with one entry per position. The positions
    // 1, 2, 3 then give -2, -4, -6.
    out->f.setValue({Vec1d(0), Vec1d(0), Vec1d(0)});
    spring->addForce(core::MechanicalParams::defaultInstance());
    EXPECT_EQ(out->f.getValueString(), "-2 -4 -6");
    core::MechanicalParams mp;
    mp.setKFactor(0.5).setBFactor(2);
    // The damping coefficient scales the b factor and is added to the k factor: 0.5 + 2 * 0.25 =
    // 1.
    EXPECT_EQ(mp.kFactorIncludingRayleighDamping(0.25), 1.0);
}

TEST(SofaMechanical, SparseMatrixRowsInOrderAndDrawRecording)
{
    component::linearsolver::EigenSparseMatrix<Vec3dTypes, Vec1dTypes> j;
    j.resize(3, 6);
    // Rows 0 and 1 are begun without any entry, which checks that empty rows ahead of a filled one
    // are accepted.
    for (long r = 0; r < 3; ++r) {
        j.beginRow(r);
        if (r == 2)
            j.insertBack(r, 3, 0.0); // explicit zeros are stored
    }
    j.finalize();
    EXPECT_EQ(j.compressedMatrix.nonZeros(), 1);
    EXPECT_EQ(j.rows(), 3);
    // Resizing to the same size still drops the stored entries, which is what lets a mapping
    // refill its Jacobian on each apply.
    j.resize(3, 6);
    EXPECT_EQ(j.compressedMatrix.nonZeros(), 0);

    core::visual::DrawTool tool;
    // The default parameters are shared and keep a pointer to this local tool, so the pointer is
    // reset at the end of the test.
    core::visual::VisualParams::defaultInstance()->setDrawTool(&tool);
    tool.drawLines({Vec3d(0, 0, 0), Vec3d(1, 0, 0)}, 1.f, defaulttype::RGBAColor::yellow());
    tool.drawCylinder(Vec3d(0, 0, 0), Vec3d(1, 0, 0), 0.5f, defaulttype::RGBAColor::red(), 16);
    ASSERT_EQ(tool.calls().size(), 2u);
    EXPECT_EQ(tool.calls()[0].kind, "lines");
    EXPECT_EQ(tool.calls()[0].colors[0], defaulttype::RGBAColor(1, 1, 0, 1));
    // The subdivisions are the last argument of drawCylinder, recorded as given.
    EXPECT_EQ(tool.calls()[1].subdivisions, 16);
    core::visual::VisualParams::defaultInstance()->setDrawTool(nullptr);
}
