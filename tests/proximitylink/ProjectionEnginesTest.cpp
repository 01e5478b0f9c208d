// The projection-to-mesh, tangent-plane, ray-intersection and precise projection engines.
#include "MeshFixtures.h"
#include "proximitylink/engine/PreciseProjectionToMeshEngine.h"
#include "proximitylink/engine/ProjectionToMeshEngine.h"
#include "proximitylink/engine/ProjectionToVertexPlaneEngine.h"
#include "proximitylink/engine/RayMeshIntersectionEngine.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"

#include <gtest/gtest.h>

#include <random>

using namespace sofa;
using namespace proximitytest;
using component::VecIndexPair;
using core::objectmodel::New;
using defaulttype::Vec2i;
using defaulttype::Vec3dTypes;
using helper::logging::Message;
typedef component::engine::ProjectionToMeshEngine<Vec3dTypes> P2M;
typedef component::engine::ProjectionToVertexPlaneEngine<Vec3dTypes> P2Plane;
typedef component::engine::RayMeshIntersectionEngine<Vec3dTypes> RayEngine;
typedef component::engine::PreciseProjectionToMeshEngine<Vec3dTypes> Precise;

namespace {
// Sets every input before init(). Each pair holds a source index and the target vertex whose
// surrounding faces are searched, and gives one output record.
core::sptr<P2M> projectionEngine(const Mesh& m, const VecCoord& sources, const VecIndexPair& pairs)
{
    auto e = New<P2M>();
    e->d_sourcePosition.setValue(sources);
    e->d_targetPosition.setValue(m.positions);
    e->d_triangles.setValue(m.triangles);
    e->d_quads.setValue(m.quads);
    e->d_edges.setValue(m.edges);
    e->d_indexPairs.setValue(pairs);
    e->init();
    return e;
}

std::vector<double> distances(const helper::vector<Projector::ClosestStruct>& records)
{
    std::vector<double> d;
    for (const auto& c : records)
        d.push_back(c.dist);
    return d;
}
} // namespace

TEST(ProjectionToMeshEngine, ProjectsOnTheFacesAroundThePairedVertex)
{
    const Mesh cube = unitCube(true);
    // The third source has x = 0.3 and y = 0.4, off the top quad's diagonal, so it keeps its
    // negative sign; on the diagonal it would count as outside.
    auto e = projectionEngine(cube, {Vec3d(0.25, 0.75, 1.5), Vec3d(1.5, 1.5, 1.5), Vec3d(0.3, 0.4, 0.9)},
                              {Vec2i(0, 6), Vec2i(1, 7), Vec2i(2, 4)});
    const auto& out = e->d_output.getValue();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0].dist, 0.5, 1e-12);
    EXPECT_NEAR(out[1].dist, std::sqrt(0.75), 1e-12);
    EXPECT_NEAR(out[2].dist, -0.1, 1e-12);
    EXPECT_EQ(out[1].indexWeights.size(), 1u);

    // Reading the output after an input has changed brings it up to date, so no explicit update is
    // needed here or in the tests below.
    e->d_indexPairs.setValue({});
    EXPECT_TRUE(e->d_output.getValue().empty());
}

TEST(ProjectionToMeshEngine, RestLengths)
{
    const Mesh cube = unitCube();
    const VecCoord sources = {Vec3d(0.25, 0.75, 1.5), Vec3d(0.6, 0.3, 1.2)};
    // Source 1 is paired twice, with two corners of the same top triangle, to show that a rest
    // length belongs to the source and not to the pair.
    const VecIndexPair pairs = {Vec2i(0, 6), Vec2i(1, 5), Vec2i(1, 4)};
    auto e = projectionEngine(cube, sources, pairs);
    e->d_useRestLength.setValue(true);
    // The first distances, 0.5 and 0.2, become the references and are subtracted from themselves,
    // hence exact zeros.
    EXPECT_EQ(distances(e->d_output.getValue()), std::vector<double>({0, 0, 0}));
    // The distances become 0.75 and 0.1, so the outputs are 0.75 - 0.5 = 0.25 and 0.1 - 0.2 =
    // -0.1.
    e->d_sourcePosition.setValue({sources[0] + Vec3d(0, 0, 0.25), sources[1] - Vec3d(0, 0, 0.1)});
    const auto moved = distances(e->d_output.getValue());
    EXPECT_NEAR(moved[0], 0.25, 1e-12);
    EXPECT_NEAR(moved[1], -0.1, 1e-12);
    EXPECT_NEAR(moved[2], -0.1, 1e-12); // the same source shares the distance first seen
    e->reinit();                        // the current distances become the reference
    EXPECT_EQ(distances(e->d_output.getValue()), std::vector<double>({0, 0, 0}));
    // A rest length given explicitly replaces the stored references for every source.
    e->d_restLength.setValue(0.5);
    const auto fixed = distances(e->d_output.getValue());
    EXPECT_NEAR(fixed[0], 0.75 - 0.5, 1e-12);
    EXPECT_NEAR(fixed[1], 0.1 - 0.5, 1e-12);
}

TEST(ProjectionToMeshEngine, FollowsTopologyChangesAndSkipsBadPairs)
{
    helper::logging::RecordingMessageHandler rec;
    Mesh cube = unitCube();
    Mesh top = cube;
    top.triangles = {cube.triangles[2], cube.triangles[3]}; // only the top face
    // Lies 0.1 in front of the face y = 0 and 0.05 below the top. With the top alone the nearest
    // point is on its border, at the root of 0.01 + 0.0025; with the whole cube it is on the side
    // face, 0.1 away.
    const Vec3d x(0.5, -0.1, 0.95);
    auto e = projectionEngine(top, {x}, {Vec2i(0, 4)});
    EXPECT_NEAR(e->d_output.getValue()[0].dist, std::sqrt(0.0125), 1e-12); // to the face's border
    e->d_triangles.setValue(cube.triangles); // indices of the old list now name other faces
    e->d_sourcePosition.setValue({x});
    EXPECT_NEAR(e->d_output.getValue()[0].dist, 0.1, 1e-12); // to the side face around the vertex

    // Only the first pair is valid: there is one source, so 3 is out of range, the targets end at
    // 7, and the last source index is negative.
    e->d_indexPairs.setValue({Vec2i(0, 4), Vec2i(3, 4), Vec2i(0, 8), Vec2i(-1, 0)});
    const auto& out = e->d_output.getValue();
    // Bad pairs keep their slot with an invalid record, so output i still belongs to pair i.
    ASSERT_EQ(out.size(), 4u);
    Projector::ClosestStruct invalid;
    Projector::setInvalid(invalid);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(out[i], invalid) << i;
    // A single warning covers all three pairs instead of one message for each.
    EXPECT_EQ(rec.count(Message::Warning, "3 index pairs"), 1u);
}

TEST(ProjectionToVertexPlaneEngine, ProjectsOnTangentPlanesAndRefusesMismatchedNormals)
{
    helper::logging::RecordingMessageHandler rec;
    auto e = New<P2Plane>();
    e->d_sourcePosition.setValue({Vec3d(1, 1, 3)});
    e->d_targetPosition.setValue({Vec3d(0, 0, 0), Vec3d(1, 1, 1)});
    e->d_normals.setValue({Vec3d(1, 0, 0), Vec3d(0, 0, 1)});
    // Pairs the source with vertex 1, whose plane is z = 1, so a source at z = 3 is 2 away.
    e->d_indexPairs.setValue({Vec2i(0, 1)});
    e->init();
    ASSERT_EQ(e->d_output.getValue().size(), 1u);
    EXPECT_EQ(e->d_output.getValue()[0].dist, 2);

    // One normal for two positions: the engine reports the mismatch, turns inactive and empties
    // its output instead of keeping the old records.
    e->d_normals.setValue({Vec3d(1, 0, 0)});
    e->reinit();
    EXPECT_FALSE(e->isActive());
    EXPECT_TRUE(e->d_output.getValue().empty());
    EXPECT_EQ(rec.count(Message::Error, "normals and target positions must be of same size"), 1u);
}

namespace {
// Method 0 tests every primitive and method 1 uses the octree; both must give the same results
// throughout these tests.
core::sptr<RayEngine> rayEngine(const Mesh& m, const VecCoord& sources, const VecCoord& directions, unsigned method)
{
    auto e = New<RayEngine>();
    e->d_sourcePosition.setValue(sources);
    e->d_directions.setValue(directions);
    e->d_targetPosition.setValue(m.positions);
    e->d_triangles.setValue(m.triangles);
    e->d_quads.setValue(m.quads);
    e->d_method.beginEdit()->setSelectedItem(method);
    e->d_method.endEdit();
    e->init();
    return e;
}
} // namespace

TEST(RayMeshIntersectionEngine, DirectionsPerSourcePoint)
{
    const Mesh cube = unitCube(true);
    const VecCoord sources = {Vec3d(0.2, 0.3, 2), Vec3d(0.4, 0.3, 2), Vec3d(0.2, 0.3, -1), Vec3d(0.3, 2, 0.6),
                              Vec3d(0.6, 3, 0.3)};
    for (unsigned method : {0u, 1u}) {
        auto one = rayEngine(cube, sources, {Vec3d(0, 0, -1)}, method);
        // The single direction serves all sources. Only the first two, above the cube, hit the top
        // from z = 2 at distance 1; the third starts below it and the last two pass beside it.
        EXPECT_EQ(distances(one->d_output.getValue()), std::vector<double>({1, 1, 0, 0, 0})) << method;
        EXPECT_EQ(one->d_projections.getValue()[2], sources[2]); // a miss projects on itself
        // When there are fewer directions than sources the last one is reused: sources 3 and 4
        // both follow (0, -2, 0) and meet y = 1 from y = 2 and y = 3, giving 1 and 2.
        auto three = rayEngine(cube, sources, {Vec3d(0, 0, -1), Vec3d(0, 0, -1), Vec3d(0, -2, 0)}, method);
        const auto d = distances(three->d_output.getValue());
        EXPECT_EQ(d, std::vector<double>({1, 1, 0, 1, 2})) << method;
        EXPECT_EQ(three->d_projections.getValue()[4], Vec3d(0.6, 1, 0.3)) << method;
        three->d_sourcePosition.setValue({});
        EXPECT_TRUE(three->d_output.getValue().empty());
        EXPECT_TRUE(three->d_projections.getValue().empty());
    }
}

TEST(RayMeshIntersectionEngine, OctreeAndBruteForceAgreeFromTheFirstUpdate)
{
    const Mesh sphere = unitSphere(3);
    // The fixed seed makes a failure repeatable. The order in which the three arguments below are
    // drawn is left to the compiler, so the test compares two engines and expects no particular
    // values.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    VecCoord sources, directions;
    for (int i = 0; i < 400; ++i) {
        // Scaling to [-1.5, 1.5] puts sources both inside and outside the sphere, so hits, misses
        // and rays starting inside all occur.
        sources.push_back(Vec3d(u(rng), u(rng), u(rng)) * 1.5);
        directions.push_back(Vec3d(u(rng), u(rng), u(rng)));
    }
    for (bool maximize : {false, true}) {
        auto brute = rayEngine(sphere, sources, directions, 0);
        auto octree = rayEngine(sphere, sources, directions, 1);
        brute->d_maximizeDistances.setValue(maximize);
        octree->d_maximizeDistances.setValue(maximize);
        EXPECT_EQ(distances(brute->d_output.getValue()), distances(octree->d_output.getValue()));
        // Switching to the octree after the mesh changed under the brute force builds it anew.
        VecCoord bigger = sphere.positions;
        for (auto& p : bigger)
            p *= 2;
        brute->d_targetPosition.setValue(bigger);
        octree->d_targetPosition.setValue(bigger);
        // This read is essential: it makes the engine take in the new positions while still in
        // brute-force mode. Without it the change would still be pending at the switch, and an
        // outdated octree would go unnoticed.
        brute->d_output.getValue();
        brute->d_method.beginEdit()->setSelectedItem(1u);
        brute->d_method.endEdit();
        EXPECT_EQ(distances(brute->d_output.getValue()), distances(octree->d_output.getValue()));
    }
}

TEST(RayMeshIntersectionEngine, WithoutDirectionsEveryRayMisses)
{
    helper::logging::RecordingMessageHandler rec;
    auto e = rayEngine(unitCube(), {Vec3d(0.5, 0.5, 2), Vec3d(0, 0, 0)}, {}, 1);
    const auto& out = e->d_output.getValue();
    ASSERT_EQ(out.size(), 2u);
    for (const auto& c : out) {
        EXPECT_TRUE(c.indexWeights.empty());
        EXPECT_EQ(c.dist, 0);
    }
    // As with any miss, the projection stays at the source.
    EXPECT_EQ(e->d_projections.getValue()[0], Vec3d(0.5, 0.5, 2));
    // At least one, because each update may report the error again.
    EXPECT_GE(rec.count(Message::Error, "no direction given"), 1u);
}

TEST(PreciseProjectionToMeshEngine, SignedDistancesToASphere)
{
    const Mesh sphere = unitSphere(2);
    VecCoord sources;
    std::vector<double> expected;
    // Each sampled face gives two consecutive sources, one outside and one inside, an order the
    // checks below depend on.
    for (std::size_t t = 0; t < sphere.triangles.size(); t += 9)
        for (double d : {0.3, -0.02}) {
            sources.push_back(faceCentroid(sphere, t) + faceNormal(sphere, t) * d);
            expected.push_back(d);
        }
    auto e = New<Precise>();
    e->d_sourcePosition.setValue(sources);
    e->d_targetPosition.setValue(sphere.positions);
    e->d_triangles.setValue(sphere.triangles);
    // Parallel evaluation must still write each record at the index of its source.
    e->d_parallel.setValue(true);
    e->init();
    const auto got = distances(e->d_output.getValue());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], expected[i], 1e-12) << i;
        const Vec3d p = e->d_projections.getValue()[i];
        // The index recovers the face: i = 5 gives 5 / 2 = 2 in integer division, hence face 18
        // with the inside offset. Taking that offset back along the normal leads to the centroid,
        // where the projection must lie.
        EXPECT_NEAR((p - (sources[i] - faceNormal(sphere, i / 2 * 9) * expected[i])).norm(), 0, 1e-12) << i;
    }
    e->d_triangles.setValue({}); // nothing to project on: invalid records, projections in place
    for (const auto& c : e->d_output.getValue())
        EXPECT_TRUE(c.indexWeights.empty());
    EXPECT_EQ(e->d_projections.getValue(), sources);
}
