// Closest points, signed distances and ray hits of the mesh projection against meshes whose
// answers are known.
#include "MeshFixtures.h"
#include "sofa/component/collision/TriangleOctree.h"

#include <gtest/gtest.h>

#include <limits>

using namespace proximitytest;

namespace {
// Compares each component on its own; a tolerance of 0 asks for exact equality.
void expectVecNear(const Vec3d& a, const Vec3d& b, double tol, const std::string& what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], tol) << what << " component " << k;
}

// Uses a new Projector for each call, so what init() derives from one mesh can't leak into a query
// on another. The same lists go to init() and to the query.
Projector::ClosestStruct closestAll(const Mesh& m, const Vec3d& x)
{
    Projector p;
    p.init(m.triangles, m.quads, m.edges);
    Projector::ClosestStruct c;
    p.getClosest(c, x, m.positions, m.triangles, m.quads, m.edges);
    return c;
}
} // namespace

// One query point with its expected record, run against both the triangle and the quad cube.
struct CubeCase
{
    const char* what;
    Vec3d x;
    // Signed: negative inside the cube.
    double dist;
    // Number of vertices that carry the closest point: 3 within a triangle, 2 on an edge or a
    // split diagonal, 1 at a vertex.
    std::size_t weights;
    bool isPlane;
    Vec3d closest;
    Vec3d normal;
};

TEST(ProjectToMesh, UnitCubeDistancesInsideAndOutside)
{
    // Both serve as components of unit vectors: (1, 0, 1) normalised is (r2, 0, r2) and (1, 1, 1)
    // normalised is (r3, r3, r3). r2 is also the distance from (1.5, 0.5, 1.5) to the edge point
    // (1, 0.5, 1), the root of 0.25 + 0.25.
    const double r2 = std::sqrt(0.5), r3 = std::sqrt(1.0 / 3);
    const CubeCase cases[] = {
        {"above a face", Vec3d(0.25, 0.75, 1.5), 0.5, 3, true, Vec3d(0.25, 0.75, 1), Vec3d(0, 0, 1)},
        {"below the bottom face", Vec3d(0.75, 0.25, -2), 2, 3, true, Vec3d(0.75, 0.25, 0), Vec3d(0, 0, -1)},
        {"inside near a face", Vec3d(0.25, 0.75, 0.9), -0.1, 3, true, Vec3d(0.25, 0.75, 1), Vec3d(0, 0, 1)},
        {"inside near a side face", Vec3d(0.05, 0.4, 0.3), -0.05, 3, true, Vec3d(0, 0.4, 0.3), Vec3d(-1, 0, 0)},
        {"above a face diagonal", Vec3d(0.5, 0.5, 1.5), 0.5, 2, true, Vec3d(0.5, 0.5, 1), Vec3d(0, 0, 1)},
        {"inside under a face diagonal", Vec3d(0.5, 0.5, 0.9), -0.1, 2, true, Vec3d(0.5, 0.5, 1), Vec3d(0, 0, 1)},
        {"beyond an edge", Vec3d(1.5, 0.5, 1.5), r2, 2, true, Vec3d(1, 0.5, 1), Vec3d(r2, 0, r2)},
        {"beyond a vertex", Vec3d(1.5, 1.5, 1.5), std::sqrt(0.75), 1, true, Vec3d(1, 1, 1), Vec3d(r3, r3, r3)},
        {"beyond the origin vertex", Vec3d(-1, -1, -1), std::sqrt(3.0), 1, true, Vec3d(0, 0, 0), Vec3d(-r3, -r3, -r3)},
    };
    for (bool quads : {false, true}) {
        const Mesh cube = unitCube(quads);
        for (const CubeCase& k : cases) {
            if (quads && k.weights == 2 && k.dist < 0)
                continue; // a quad's diagonal: see below
            const std::string what = std::string(k.what) + (quads ? " (quads)" : " (triangles)");
            const auto c = closestAll(cube, k.x);
            EXPECT_NEAR(c.dist, k.dist, 1e-12) << what;
            EXPECT_EQ(c.isPlane, k.isPlane) << what;
            expectVecNear(closestPoint(c, cube.positions), k.closest, 1e-12, what + " closest point");
            // Walking back from the query point by the signed distance must land on the closest
            // point on either side. From z = 0.9 inside, the distance -0.1 along (0, 0, 1) gives
            // 0.9 + 0.1 = 1.
            expectVecNear(k.x - c.u * c.dist, k.closest, 1e-12, what + " projection");
            expectVecNear(c.n, k.normal, 1e-12, what + " normal");
            EXPECT_EQ(c.indexWeights.size(), k.weights) << what;
        }
    }
}

// A quad's diagonal has a single face in the quad list: like a border edge it counts as outside.
TEST(ProjectToMesh, QuadDiagonalCountsAsOutside)
{
    const Mesh cube = unitCube(true);
    const auto c = closestAll(cube, Vec3d(0.5, 0.5, 0.9)); // inside, closest on the top quad's diagonal
    ASSERT_EQ(c.indexWeights.size(), 2u);
    // The same point gives -0.1 on the triangle cube, where two faces share that diagonal.
    EXPECT_NEAR(c.dist, 0.1, 1e-12);
}

TEST(ProjectToMesh, OneRingSearchAgreesWithTheWholeMeshNearItsVertex)
{
    const Mesh cube = unitCube();
    Projector p; // maps built by the first query
    struct Case
    {
        Vec3d x;
        // Start vertex of the search. It has to be a corner of the closest primitive for both
        // searches to agree: vertex 6 at (0, 1, 1) belongs to the top triangle that holds (0.25,
        // 0.75, 1).
        unsigned vertex;
    } cases[] = {
        {Vec3d(0.25, 0.75, 1.5), 6}, {Vec3d(1.5, 0.5, 1.5), 7}, {Vec3d(1.5, 1.5, 1.5), 7}, {Vec3d(0.1, 0.2, 0.05), 0}};
    for (const Case& k : cases) {
        Projector::ClosestStruct ring;
        p.getClosest(ring, k.x, k.vertex, cube.positions, cube.triangles, cube.quads, cube.edges);
        const auto all = closestAll(cube, k.x);
        EXPECT_NEAR(ring.dist, all.dist, 1e-12) << k.vertex;
        expectVecNear(ring.u, all.u, 1e-12, "direction");
    }
}

TEST(ProjectToMesh, SphereDistancesAlongVertexAndFaceDirections)
{
    const Mesh sphere = unitSphere(2);
    // The stride samples 24 of the 162 vertices, which keeps the search over all primitives
    // affordable while still reaching vertices of the later subdivisions.
    for (std::size_t v = 0; v < sphere.positions.size(); v += 7) {
        const Vec3d x = sphere.positions[v] * 1.3; // the vertex is closest: it maximises x . p
        const auto c = closestAll(sphere, x);
        EXPECT_NEAR(c.dist, 0.3, 1e-12) << "vertex " << v;
        ASSERT_EQ(c.indexWeights.size(), 1u);
        EXPECT_EQ(c.indexWeights.begin()->first, v);
    }
    for (std::size_t t = 0; t < sphere.triangles.size(); t += 11) {
        const Vec3d n = faceNormal(sphere, t), centroid = faceCentroid(sphere, t);
        // The inside offset is small so that the face itself stays the nearest one; deep inside
        // the sphere other faces would be about as close.
        for (double d : {0.2, -0.01}) {
            const auto c = closestAll(sphere, centroid + n * d);
            EXPECT_NEAR(c.dist, d, 1e-12) << "face " << t;
            EXPECT_EQ(c.indexWeights.size(), 3u);
            expectVecNear(c.u, n, 1e-9, "direction");
            expectVecNear(closestPoint(c, sphere.positions), centroid, 1e-12, "closest point");
        }
    }
}

TEST(ProjectToMesh, TiesKeepTheFirstPrimitiveTrianglesBeforeEdges)
{
    Mesh m;
    m.positions = {Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0), Vec3d(0, 0, 1), Vec3d(1, 0, 1)};
    m.triangles = {{0, 1, 2}};
    m.edges = {{3, 4}};
    const auto c = closestAll(m, Vec3d(0.25, 0.25, 0.5)); // 0.5 from the triangle and from the edge
    EXPECT_TRUE(c.isPlane);
    EXPECT_EQ(c.indexWeights.size(), 3u);
    EXPECT_NEAR(c.dist, 0.5, 1e-12);
}

TEST(ProjectToMesh, EdgesAndTangentPlanes)
{
    Mesh m;
    m.positions = {Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(5, 5, 5)};
    // The second edge has the same vertex at both ends and lies far from the first, so each query
    // below has one clear winner.
    m.edges = {{0, 1}, {2, 2}};
    auto c = closestAll(m, Vec3d(0.5, 1, 0));
    // With a lone edge there is no surface to be on one side of: the record is not marked as a
    // plane, and the vector checked below is the edge's direction.
    EXPECT_FALSE(c.isPlane);
    EXPECT_NEAR(c.dist, 1, 1e-12); // edges are always outside
    expectVecNear(c.n, Vec3d(1, 0, 0), 0, "edge direction");
    expectVecNear(c.u, Vec3d(0, 1, 0), 1e-12, "direction");

    c = closestAll(m, Vec3d(5, 5, 6)); // a degenerate edge: one entry, normal (1, 0, 0)
    ASSERT_EQ(c.indexWeights.size(), 1u);
    // Both ends name vertex 2, so they collapse into a single entry with the full weight.
    EXPECT_EQ(*c.indexWeights.begin(), std::make_pair(2u, 1.0));
    expectVecNear(c.n, Vec3d(1, 0, 0), 0, "degenerate edge normal");

    Projector p;
    // The first normal has length 2 on purpose. The distance is the plain dot product (0, 0, 1) *
    // (0, 0, 2) = 2, so callers must pass unit normals to get true lengths.
    const VecCoord normals = {Vec3d(0, 0, 2), Vec3d(), Vec3d()};
    p.getClosest(c, m.positions[0] + Vec3d(0, 0, 1), 0u, m.positions, normals);
    EXPECT_EQ(c.dist, 2);
    EXPECT_EQ(c.indexWeights.size(), 1u);
    EXPECT_TRUE(c.isPlane);
}

TEST(ProjectToMesh, NoPrimitiveGivesTheInvalidRecord)
{
    const Mesh cube = unitCube();
    Projector p;
    p.init(cube.triangles, cube.quads, cube.edges);
    Projector::ClosestStruct c;
    // The record is filled with leftovers first, so the test fails if the query returns early
    // without resetting a field.
    c.indexWeights.insert({3u, 0.5});
    c.n = c.u = Vec3d(1, 2, 3);
    c.isPlane = true;
    const Mesh empty;
    // The projector was initialised with the cube, yet the lists passed here are empty, so the
    // result must follow the lists of the query.
    p.getClosest(c, Vec3d(1, 1, 1), empty.positions, empty.triangles, empty.quads, empty.edges);
    Projector::ClosestStruct invalid;
    Projector::setInvalid(invalid);
    EXPECT_EQ(c, invalid);
    // Checked besides the comparison, which would still pass if setInvalid itself changed its
    // values.
    EXPECT_TRUE(c.indexWeights.empty());
    EXPECT_EQ(c.dist, 0);

    // Dirtied again so that the next query also has something to reset.
    c.n = Vec3d(1, 2, 3);
    p.getClosest(c, Vec3d(1, 1, 1), 99u, cube.positions, cube.triangles, cube.quads, cube.edges); // unused vertex
    EXPECT_EQ(c, invalid);
}

TEST(ProjectToMesh, PrimitivesNamingMissingVerticesAreSkipped)
{
    Mesh cube = unitCube();
    // Two of its three vertices exist, so a check of the first index alone would not be enough; 42
    // lies beyond the 8 positions.
    cube.triangles.push_back({0, 1, 42});
    cube.edges.push_back({7, 99});
    const auto c = closestAll(cube, Vec3d(0.25, 0.75, 1.5));
    EXPECT_NEAR(c.dist, 0.5, 1e-12);
}

struct RayCase
{
    const char* what;
    Vec3d origin, direction;
    // Chooses the farthest hit along the ray instead of the nearest.
    bool maximize;
    double dist;
    std::size_t weights;
    Vec3d u;
};

TEST(ProjectToMesh, RaysAgainstTheUnitCube)
{
    const double r3 = std::sqrt(1.0 / 3);
    // Distances are lengths even when the direction is not a unit vector: (0, 0, -3) from z = 2
    // meets the top at distance 1. The expected vector is the reversed unit direction, also for a
    // miss, which has no weights and distance 0. A null direction falls back on the closest point,
    // here the origin at the root of 3.
    const RayCase cases[] = {
        {"through a face", Vec3d(0.25, 0.75, 2), Vec3d(0, 0, -3), false, 1, 3, Vec3d(0, 0, 1)},
        {"farthest hit", Vec3d(0.25, 0.75, 2), Vec3d(0, 0, -1), true, 2, 3, Vec3d(0, 0, 1)},
        {"on a vertex", Vec3d(0, 0, 2), Vec3d(0, 0, -1), false, 1, 1, Vec3d(0, 0, 1)},
        {"on an edge", Vec3d(0.5, 0, 2), Vec3d(0, 0, -1), false, 1, 2, Vec3d(0, 0, 1)},
        {"a miss", Vec3d(2, 2, 2), Vec3d(0, 0, 1), false, 0, 0, Vec3d(0, 0, -1)},
        {"a null direction", Vec3d(-1, -1, -1), Vec3d(0, 0, 0), false, std::sqrt(3.0), 1, Vec3d(-r3, -r3, -r3)},
    };
    for (bool quads : {false, true}) {
        const Mesh cube = unitCube(quads);
        sofa::component::collision::TriangleOctreeRoot octree;
        Projector::SeqTriangles all = cube.triangles;
        // The octree holds triangles only, so quads are split along the same diagonal as in
        // unitCube; the brute-force query takes them as they are.
        for (const auto& q : cube.quads) {
            all.push_back({q[0], q[1], q[2]});
            all.push_back({q[0], q[2], q[3]});
        }
        // The octree keeps pointers to both containers, so they must outlive it and be set before
        // it is built.
        octree.octreeTriangles = &all;
        octree.octreePos = &cube.positions;
        octree.buildOctree();
        // Never initialised: ray queries take all they need from their arguments, and being const
        // it can't build anything on demand.
        const Projector p;
        for (const RayCase& k : cases) {
            Projector::ClosestStruct brute, traced;
            p.getRayIntersection(brute, k.origin, k.direction, cube.positions, cube.triangles, cube.quads, k.maximize);
            p.getRayIntersection(traced, k.origin, k.direction, cube.positions, octree, k.maximize);
            for (const auto* c : {&brute, &traced}) {
                const std::string what = std::string(k.what) + (c == &brute ? " brute force" : " octree");
                EXPECT_NEAR(c->dist, k.dist, 1e-12) << what;
                EXPECT_EQ(c->indexWeights.size(), k.weights) << what;
                EXPECT_TRUE(c->isPlane) << what;
                expectVecNear(c->u, k.u, 1e-12, what);
            }
            // Exact equality, stricter than the tolerance above: both searches must arrive at the
            // same floating-point result.
            EXPECT_EQ(brute.dist, traced.dist) << k.what;
        }
    }
}
