// The distance and projection mappings: outputs, Jacobians against finite differences of `apply`
// (records recomputed at every evaluation), applyJT as the transpose of applyJ, pair selection,
// force masks and inconsistent set-ups.
#include "MeshFixtures.h"
#include "proximitylink/mapping/DistanceToMeshMapping.h"
#include "proximitylink/mapping/DistanceToMeshMultiMapping.h"
#include "proximitylink/mapping/ProjectionToMeshMapping.h"
#include "proximitylink/mapping/ProjectionToMeshMultiMapping.h"
#include "sofa/component/container/MechanicalObject.h"
#include "sofa/core/visual/VisualParams.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace sofa;
using namespace proximitytest;
using component::IndexList;
using component::VecClosestStruct;
using component::VecIndexPair;
using core::objectmodel::New;
using defaulttype::Vec1dTypes;
using defaulttype::Vec3dTypes;
typedef component::container::MechanicalObject<Vec3dTypes> MO3;
typedef component::container::MechanicalObject<Vec1dTypes> MO1;
typedef component::mapping::DistanceToMeshMapping<Vec3dTypes, Vec1dTypes> DistanceMapping;
typedef component::mapping::DistanceToMeshMultiMapping<Vec3dTypes, Vec1dTypes> DistanceMultiMapping;
typedef component::mapping::ProjectionToMeshMapping<Vec3dTypes, Vec3dTypes> ProjectionMapping;
typedef component::mapping::ProjectionToMeshMultiMapping<Vec3dTypes, Vec3dTypes> ProjectionMultiMapping;

namespace {

// The mapping calls in these tests share the default parameters, so results depend on the states
// and fields alone.
const core::MechanicalParams* mp()
{
    return core::MechanicalParams::defaultInstance();
}

// Reaches a field by name through the base class, so `Rig` can fill mappings whose concrete type
// it no longer knows. The field must exist and hold exactly `T`, because the cast result is
// dereferenced.
template <class T>
Data<T>& field(core::objectmodel::Base* o, const char* name)
{
    auto* d = dynamic_cast<Data<T>*>(o->findData(name));
    EXPECT_NE(d, nullptr) << name;
    return *d;
}

/// Query points, a cube mesh and one mapping between them, of any of the four kinds.
struct Rig
{
    core::sptr<MO3> points = New<MO3>();
    core::sptr<MO3> mesh = New<MO3>();
    core::sptr<core::objectmodel::BaseObject> outState;
    core::sptr<core::BaseMapping> mapping;
    Mesh cube = unitCube();
    // Tells the checks whether the mesh is a second parent, and so whether there is a second
    // Jacobian.
    bool multi = false;
    int outSize = 1;

    // Builds a rig ready for `apply`. The order matters: states first, then links, then `setup`
    // for options such as border handling, then records and pairs, and last the mapping's `init`,
    // which sizes the output from them.
    template <class M>
    static Rig make(const VecCoord& x, std::function<void(M&)> setup = {})
    {
        Rig r;
        auto m = New<M>();
        r.multi = std::is_base_of<core::MultiMapping<Vec3dTypes, typename M::Out>, M>::value;
        r.outSize = M::Out::deriv_total_size;
        r.points->x.setValue(x);
        r.mesh->x.setValue(r.cube.positions);
        r.points->init();
        r.mesh->init();
        auto out = New<component::container::MechanicalObject<typename M::Out>>();
        // The output state starts without a size; the mapping gives it one.
        out->init();
        if constexpr (std::is_base_of<core::MultiMapping<Vec3dTypes, typename M::Out>, M>::value) {
            m->fromModels.add(r.points.get());
            m->fromModels.add(r.mesh.get());
            m->toModels.add(out.get());
        } else {
            // A single mapping knows the query points as its only parent. The mesh reaches it
            // through the records and, where the field exists, through "meshPositions".
            m->fromModel.set(r.points.get());
            m->toModel.set(out.get());
        }
        if (r.mapping == nullptr && setup)
            setup(*m);
        r.outState = out;
        // `recompute` writes through `mapping`, so this assignment must come before it.
        r.mapping = m;
        r.recompute();
        m->init();
        return r;
    }

    /// Records of every query point against the current mesh, pairs (i, 0).
    void recompute()
    {
        Projector p;
        // The topology is that of the fixed cube, while positions are passed to `getClosest` from
        // the mesh state. A displaced mesh is thus seen without changing `cube`.
        p.init(cube.triangles, cube.quads, cube.edges);
        VecClosestStruct records;
        VecIndexPair pairs;
        const auto& x = points->x.getValue();
        const auto& v = mesh->x.getValue();
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The record is added first and then filled in place, which keeps record i, query
            // point i and pair i aligned.
            records.emplace_back();
            p.getClosest(records.back(), x[i], v, cube.triangles, cube.quads, cube.edges);
            pairs.push_back(defaulttype::Vec2i(int(i), 0));
        }
        field<VecClosestStruct>(mapping.get(), "closests").setValue(records);
        field<VecIndexPair>(mapping.get(), "indexPairs").setValue(pairs);
        // The single projection mapping is the one kind with this field; for the others the cast
        // gives null and the step is skipped. Without it, that mapping would keep the positions of
        // an earlier evaluation.
        if (auto* mesh3 = dynamic_cast<Data<VecCoord>*>(mapping->findData("meshPositions")))
            mesh3->setValue(v);
    }

    std::vector<double> evaluate()
    {
        // Records carry the distance and direction found at the old positions. Applying without
        // refreshing them would not give the true function of the moved points, and the finite
        // differences would be wrong.
        recompute();
        mapping->apply(mp());
        std::vector<double> r;
        // The output is either scalar or three-dimensional, so one of the two casts succeeds.
        // Values are flattened pair by pair and then by component, which makes entry i of the
        // result correspond to row i of the Jacobian.
        if (auto* o1 = dynamic_cast<MO1*>(outState.get()))
            for (const auto& c : o1->x.getValue())
                r.push_back(c[0]);
        if (auto* o3 = dynamic_cast<MO3*>(outState.get()))
            for (const auto& c : o3->x.getValue())
                r.insert(r.end(), c.begin(), c.end());
        return r;
    }

    // Index 0 is the Jacobian for the query points and, for multi-mappings, 1 the one for the
    // mesh. Entries reflect the latest `apply`.
    const defaulttype::BaseMatrix& J(std::size_t k) const { return *(*mapping->getJs())[k]; }
};

/// Central differences of `f` when `move(h)` displaces its input by h along one direction.
std::vector<double> centralDifference(Rig& r, const std::function<void(double)>& move)
{
    // With coordinates near 1, this step leaves rounding noise of about 1e-10 in the quotient,
    // well below the 1e-6 tolerance of the comparison.
    const double h = 1e-6;
    move(h);
    const std::vector<double> plus = r.evaluate();
    // Moves are relative, so -2h goes from +h to -h: 0.25 becomes 0.250001, then 0.249999, and the
    // last move returns it to 0.25.
    move(-2 * h);
    const std::vector<double> minus = r.evaluate();
    move(h);
    // Evaluates once more at the starting position, because the caller reads the Jacobian next and
    // it must belong to that point, not to the one displaced by -h.
    r.evaluate();
    std::vector<double> d(plus.size());
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = (plus[i] - minus[i]) / (2 * h);
    return d;
}

// Compares one Jacobian column, given as a function of the row, with the differences. The error is
// absolute while the entry is at most 1 in size and relative above that, so entries near zero
// cause no division trouble.
void expectColumnNear(const std::vector<double>& fd, const std::function<double(long)>& jacobian,
                      const std::string& what)
{
    for (std::size_t row = 0; row < fd.size(); ++row) {
        const double j = jacobian(long(row));
        EXPECT_LE(std::abs(fd[row] - j) / std::max(1.0, std::abs(j)), 1e-6)
            << what << " row " << row << ": " << fd[row] << " vs " << j;
    }
}

// Query points in the regions of a face (outside and inside), an edge and a vertex of the cube.
const VecCoord kQueries = {Vec3d(0.25, 0.75, 1.3), Vec3d(0.6, 0.3, -0.2), Vec3d(0.3, 0.4, 0.85), Vec3d(1.4, 0.5, 1.3),
                           Vec3d(1.3, 1.2, 1.4)};

// Checks each query coordinate against its own column, and for multi-mappings also the mesh
// columns. The rig's states are shared pointers, and each displacement is undone before the next
// begins.
void checkJacobians(Rig r, const std::string& kind)
{
    r.evaluate();
    // Coordinate k of query point p belongs to column 3p + k, so axis 1 of point 2 is compared
    // with column 7.
    for (std::size_t p = 0; p < kQueries.size(); ++p)
        for (int k = 0; k < 3; ++k) {
            auto move = [&](double h) {
                auto* x = r.points->x.beginEdit();
                (*x)[p][k] += h;
                r.points->x.endEdit();
            };
            const auto fd = centralDifference(r, move);
            expectColumnNear(
                fd, [&](long row) { return r.J(0).element(row, long(3 * p) + k); },
                kind + " query point " + std::to_string(p) + " axis " + std::to_string(k));
        }
    if (!r.multi)
        return;
    // Moving the whole mesh moves no normal: the mesh columns summed over the vertices are exact.
    for (int k = 0; k < 3; ++k) {
        // Shifts all vertices by the same amount. By the chain rule the response equals the sum of
        // the columns 3v + k over the eight vertices, which is what the comparison below adds up.
        auto move = [&](double h) {
            auto* v = r.mesh->x.beginEdit();
            for (auto& c : *v)
                c[k] += h;
            r.mesh->x.endEdit();
        };
        const auto fd = centralDifference(r, move);
        expectColumnNear(
            fd,
            [&](long row) {
                double s = 0;
                for (std::size_t v = 0; v < r.cube.positions.size(); ++v)
                    s += r.J(1).element(row, long(3 * v) + k);
                return s;
            },
            kind + " mesh translation axis " + std::to_string(k));
    }
}

// Uses the identity f · (J dx) = (Jᵀ f) · dx with random vectors: `lhs` is formed in the output
// space after `applyJ`, `rhs` in the parent space after `applyJT`. It tests that the two agree
// with each other, not that J is the right derivative.
void checkTranspose(Rig r, const std::string& kind)
{
    r.evaluate();
    // A fixed seed repeats the same vectors on every run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    auto randomize = [&](auto& d) {
        auto* v = d.beginEdit();
        for (auto& c : *v)
            for (auto& e : c)
                e = u(rng);
        d.endEdit();
    };
    auto zero = [](auto& d) {
        auto* v = d.beginEdit();
        for (auto& c : *v)
            c.clear();
        d.endEdit();
    };
    randomize(r.points->v);
    randomize(r.mesh->v);
    // Parent forces start at zero so that after `applyJT` they hold just its contribution. For
    // single mappings the mesh is not a parent, its forces stay zero, and it adds nothing to
    // `rhs`.
    zero(r.points->f);
    zero(r.mesh->f);
    r.mapping->applyJ(mp());
    double lhs = 0, rhs = 0;
    // Must run between the two calls: it reads the velocities written by `applyJ` and fills the
    // forces that `applyJT` takes back to the parents.
    auto pairUp = [&](auto* out) {
        randomize(out->f);
        const auto& jdx = out->v.getValue();
        const auto& f = out->f.getValue();
        for (std::size_t i = 0; i < f.size(); ++i)
            lhs += f[i] * jdx[i];
    };
    if (auto* o1 = dynamic_cast<MO1*>(r.outState.get()))
        pairUp(o1);
    if (auto* o3 = dynamic_cast<MO3*>(r.outState.get()))
        pairUp(o3);
    r.mapping->applyJT(mp());
    for (MO3* s : {r.points.get(), r.mesh.get()}) {
        const auto& f = s->f.getValue();
        const auto& dx = s->v.getValue();
        for (std::size_t i = 0; i < f.size(); ++i)
            rhs += f[i] * dx[i];
    }
    // If both sides were zero the comparison below would pass without testing anything.
    EXPECT_NE(lhs, 0) << kind;
    EXPECT_NEAR(lhs, rhs, 1e-12 * std::max(1.0, std::abs(lhs))) << kind;
}

} // namespace

// The four kinds share the same queries, chosen to land on faces, an edge and a vertex, so the
// various forms of the Jacobian are all compared.
TEST(ProximityMappings, JacobiansMatchFiniteDifferencesOfApply)
{
    checkJacobians(Rig::make<DistanceMapping>(kQueries), "distance");
    checkJacobians(Rig::make<DistanceMultiMapping>(kQueries), "distance multi");
    // With "handleBorder" the blocks follow the primitive exactly: held at a vertex, slid along an edge.
    checkJacobians(
        Rig::make<ProjectionMapping>(kQueries, [](ProjectionMapping& m) { m.d_handleBorder.setValue(true); }),
        "projection");
    checkJacobians(
        Rig::make<ProjectionMultiMapping>(kQueries, [](ProjectionMultiMapping& m) { m.d_handleBorder.setValue(true); }),
        "projection multi");
}

// The transpose relation holds for whatever matrix the mapping has built, so border handling can
// keep its default here.
TEST(ProximityMappings, ApplyJTIsTheTransposeOfApplyJ)
{
    checkTranspose(Rig::make<DistanceMapping>(kQueries), "distance");
    checkTranspose(Rig::make<DistanceMultiMapping>(kQueries), "distance multi");
    checkTranspose(Rig::make<ProjectionMapping>(kQueries), "projection");
    checkTranspose(Rig::make<ProjectionMultiMapping>(kQueries), "projection multi");
}

TEST(ProximityMappings, DistancesOfTheSelectedPairsInOrder)
{
    Rig r = Rig::make<DistanceMapping>(kQueries);
    auto* m = static_cast<DistanceMapping*>(r.mapping.get());
    m->d_validPairs.setValue(IndexList{4, 1});
    m->apply(mp());
    const auto& out = static_cast<MO1*>(r.outState.get())->x.getValue();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0][0], (kQueries[4] - Vec3d(1, 1, 1)).norm(), 1e-12);
    EXPECT_NEAR(out[1][0], 0.2, 1e-12);
    // Rows follow the output order while columns follow the query point's index, so this entry
    // lies in row 1, column 5.
    EXPECT_NEAR(r.J(0).element(1, 3 * 1 + 2), -1, 1e-12); // pair 1 is below the bottom face: u = (0, 0, -1)

    // Set but empty: `reinit` sizes from the pairs, the next `apply` maps nothing.
    m->d_validPairs.setValue(IndexList{});
    // The two calls treat an empty selection differently: `reinit` leaves five outputs, one per
    // pair, and `apply` then shrinks the output and the Jacobian to zero rows.
    m->reinit();
    EXPECT_EQ(static_cast<MO1*>(r.outState.get())->x.getValue().size(), kQueries.size());
    m->apply(mp());
    EXPECT_TRUE(static_cast<MO1*>(r.outState.get())->x.getValue().empty());
    EXPECT_EQ(r.J(0).rowSize(), 0);
}

// An active mask on the output limits which rows are built. Output 1 of the three is marked, so
// rows 0 and 2 must hold no entries in either matrix.
TEST(ProximityMappings, ForceMaskLeavesUnmarkedRowsEmpty)
{
    Rig r = Rig::make<DistanceMultiMapping>(VecCoord(kQueries.begin(), kQueries.begin() + 3));
    auto* out = static_cast<MO1*>(r.outState.get());
    out->forceMask.activate(true);
    // Marked before `apply`, because the matrices are filled there.
    out->forceMask.insertEntry(1);
    r.mapping->apply(mp());
    auto* m = static_cast<DistanceMultiMapping*>(r.mapping.get());
    for (long row : {0L, 2L}) {
        EXPECT_EQ(m->J1.compressedMatrix.row(row).nonZeros(), 0) << row;
        EXPECT_EQ(m->J2.compressedMatrix.row(row).nonZeros(), 0) << row;
    }
    // Three stored entries, one per coordinate of the query point, although two of them are zero
    // for a point straight below a face.
    EXPECT_EQ(m->J1.compressedMatrix.row(1).nonZeros(), 3);
    // Passes the mark from output 1 on to the query point it depends on.
    r.mapping->updateForceMask();
    EXPECT_TRUE(r.points->forceMask.getEntry(1));
}

// Moving the mesh along `u` towards the query point shortens the distance, so a vertex column
// holds minus its weight times `u`. Vertex 2 with 0.25 gives -0.25 in column 3·2 + 2 = 8, and
// vertex 7 with 0.75 gives -0.75 in column 23.
TEST(ProximityMappings, MeshColumnsCarryTheWeightedDirection)
{
    Rig r = Rig::make<DistanceMultiMapping>({Vec3d(0, 0, 0)});
    auto* m = static_cast<DistanceMultiMapping*>(r.mapping.get());
    Projector::ClosestStruct c;
    c.indexWeights = {{2u, 0.25}, {7u, 0.75}};
    c.u = Vec3d(0, 0, 1);
    c.dist = 1;
    // Replaces the record made by the rig. `evaluate` must not be called after this, since it
    // would recompute the records.
    m->d_closests.setValue({c});
    m->apply(mp());
    ASSERT_EQ(m->J2.compressedMatrix.row(0).nonZeros(), 6); // zero components stored too
    EXPECT_EQ(m->J2.element(0, 8), -0.25);
    EXPECT_EQ(m->J2.element(0, 23), -0.75);
    EXPECT_EQ(m->J2.element(0, 6), 0);
}

// One record shape with the derivative of the projected point with respect to the query point. The
// number of weights tells vertex, edge and face apart, and `isPlane` tells whether `n` is a normal
// or a line direction.
struct BlockCase
{
    const char* what;
    bool handleBorder;
    std::set<std::pair<unsigned, double>> weights;
    bool isPlane;
    Vec3d n;
    double block[3][3];
};

TEST(ProximityMappings, ProjectionBlocksFollowThePrimitive)
{
    const double r2 = std::sqrt(0.5);
    // A plane gives I - n nᵀ, so n = (0, 0, 1) leaves x and y free. A line gives d dᵀ. With border
    // handling an edge takes d from its two vertices and ignores `n`: vertices 0 and 1 give the x
    // axis despite the slanted normal. Coincident vertices have no direction, so the block is
    // zero, as for a vertex.
    const BlockCase cases[] = {
        {"vertex held", true, {{0u, 1.0}}, true, Vec3d(0, 0, 1), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"face slides in its plane",
         false,
         {{0u, .2}, {1u, .3}, {2u, .5}},
         true,
         Vec3d(0, 0, 1),
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
        {"edge along its direction",
         true,
         {{0u, .5}, {1u, .5}},
         true,
         Vec3d(r2, 0, r2),
         {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"edge record without border handling",
         false,
         {{0u, .5}, {1u, .5}},
         false,
         Vec3d(0, 1, 0),
         {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
        {"edge of coincident vertices",
         true,
         {{0u, .5}, {8u, .5}},
         true,
         Vec3d(0, 0, 1),
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const BlockCase& k : cases) {
        // Two query points are used and the second is selected, so the block has to land in rows 0
        // to 2 and columns 3 to 5. Using the output index for the columns would put it in 0 to 2.
        Rig r = Rig::make<ProjectionMapping>({Vec3d(5, 5, 5), Vec3d(0, 0, 2)});
        auto* m = static_cast<ProjectionMapping*>(r.mapping.get());
        VecCoord mesh = r.cube.positions;
        mesh.push_back(mesh[0]); // vertex 8 coincides with vertex 0
        m->d_meshPositions.setValue(mesh);
        m->d_handleBorder.setValue(k.handleBorder);
        Projector::ClosestStruct c;
        c.indexWeights = k.weights;
        c.isPlane = k.isPlane;
        c.n = k.n;
        c.u = Vec3d(0, 0, 1);
        c.dist = 2;
        // Both records are alike, so the selection affects the column position and the query point
        // but not the expected block.
        m->d_closests.setValue({c, c});
        m->d_validPairs.setValue(IndexList{1});
        m->apply(mp());
        EXPECT_EQ(m->J.rowSize(), 3) << k.what;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(m->J.element(row, 3 + col), k.block[row][col], 1e-15) << k.what;
        EXPECT_EQ(m->J.compressedMatrix.nonZeros(), 9) << k.what; // the whole block, zeros included
        // The result equals the query point minus `dist` times `u`: (0, 0, 2) - 2 · (0, 0, 1). It
        // is the same for all cases, whatever the weights and the border setting.
        EXPECT_EQ(static_cast<MO3*>(r.outState.get())->x.getValue()[0], Vec3d(0, 0, 0)) << k.what;
    }
}

// Three faulty set-ups are tried in turn: the first two switch the mapping off with one error,
// while the third drops the bad pairs and keeps working with a warning.
TEST(ProximityMappings, InconsistentSetUpsAreReportedNotFatal)
{
    // Collects messages during the test so they can be counted by kind and text. It is cleared
    // before each step under test, which keeps earlier messages out of the count.
    helper::logging::RecordingMessageHandler rec;
    // Records and pairs of different lengths.
    Rig r = Rig::make<DistanceMapping>(kQueries);
    auto* m = static_cast<DistanceMapping*>(r.mapping.get());
    // Two records now face five pairs, so pairs and records can no longer be matched by position.
    m->d_closests.setValue(VecClosestStruct(2));
    rec.clear();
    m->reinit();
    EXPECT_FALSE(m->isActive());
    EXPECT_EQ(rec.count(helper::logging::Message::Error, "have you computed 'closests'"), 1u);
    // Calls on the inactive mapping must return without touching the mismatched lists. The output,
    // five values after the rig was built, ends up empty.
    m->apply(mp());
    m->applyJ(mp());
    m->applyJT(mp());
    EXPECT_TRUE(static_cast<MO1*>(r.outState.get())->x.getValue().empty());

    // A multi-mapping with one parent.
    auto multi = New<DistanceMultiMapping>();
    auto out = New<MO1>();
    // The query points alone are linked; the mesh that should be the second parent is left out.
    multi->fromModels.add(r.points.get());
    multi->toModels.add(out.get());
    rec.clear();
    multi->init();
    EXPECT_FALSE(multi->isActive());
    EXPECT_EQ(rec.count(helper::logging::Message::Error, "must have two parents"), 1u);
    // Has to return early, as there is no mesh state to read.
    multi->apply(mp());

    // Pairs naming missing query points or mesh vertices are left out, once reported per apply.
    Rig p = Rig::make<ProjectionMultiMapping>(kQueries);
    auto* pm = static_cast<ProjectionMultiMapping*>(p.mapping.get());
    VecIndexPair pairs = pm->d_indexPairs.getValue();
    // Pair 1 names query point 77 of five, and record 3 gains vertex 1000 of a cube with eight.
    // The vertex is out of range even though its weight is zero, so three of the five pairs
    // remain.
    pairs[1][0] = 77;
    VecClosestStruct records = pm->d_closests.getValue();
    records[3].indexWeights.insert({1000u, 0.0});
    pm->d_indexPairs.setValue(pairs);
    pm->d_closests.setValue(records);
    rec.clear();
    pm->apply(mp());
    EXPECT_EQ(static_cast<MO3*>(p.outState.get())->x.getValue().size(), kQueries.size() - 2);
    // One warning carries the total of 2, not one warning per pair.
    EXPECT_EQ(rec.count(helper::logging::Message::Warning, "2 closest pairs"), 1u);
}

// Checks how a colour is picked per pair: none given means yellow, one is used for both lines, and
// with two the first goes to the outer point and the second to the inner one.
TEST(ProximityMappings, DrawingColours)
{
    auto* vparams = core::visual::VisualParams::defaultInstance();
    // The visual parameters and their draw tool are a shared instance. The flag is switched on for
    // this test, and both are reset at the end so that later tests do not inherit them.
    vparams->displayFlags().setShowMechanicalMappings(true);
    auto* tool = vparams->drawTool();
    // The first point lies above the top face at z = 1 and the second just below it, inside the
    // cube, giving one line of each sign.
    Rig r = Rig::make<DistanceMultiMapping>({Vec3d(0.5, 0.25, 1.5), Vec3d(0.5, 0.25, 0.9)});
    auto* m = static_cast<DistanceMultiMapping*>(r.mapping.get());
    m->apply(mp());
    struct Case
    {
        std::vector<helper::types::RGBAColor> colors;
        helper::types::RGBAColor first, second;
    } cases[] = {{{}, {1, 1, 0, 1}, {1, 1, 0, 1}},
                 {{{0, 0, 1, 1}, {1, 0, 0, 1}}, {0, 0, 1, 1}, {1, 0, 0, 1}}, // the inner point takes the second
                 {{{0, 1, 0, 1}}, {0, 1, 0, 1}, {0, 1, 0, 1}}};
    for (const Case& k : cases) {
        m->d_showColor.setValue(k.colors);
        // Drops the calls of the previous case, so the count below covers a single `draw`.
        tool->clear();
        m->draw(vparams);
        ASSERT_EQ(tool->calls().size(), 1u);
        const auto& call = tool->calls()[0];
        EXPECT_EQ(call.kind, "lines");
        EXPECT_EQ(call.size, 1.f);
        // Two colours for two lines, all sent in one call, so colour i belongs to pair i.
        ASSERT_EQ(call.colors.size(), 2u);
        EXPECT_EQ(call.colors[0], k.first);
        EXPECT_EQ(call.colors[1], k.second);
    }
    vparams->displayFlags().setShowMechanicalMappings(false);
    tool->clear();
}
