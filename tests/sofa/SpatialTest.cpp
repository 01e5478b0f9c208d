// Kd-tree queries and ray casts against triangles, checked against exhaustive searches.
#include "sofa/component/collision/RayTriangleIntersection.h"
#include "sofa/component/collision/TriangleOctree.h"
#include "sofa/helper/kdTree.h"

#include <gtest/gtest.h>

#include <random>

using namespace sofa;
using defaulttype::Vec3d;
typedef helper::vector<Vec3d> VecCoord;
typedef helper::kdTree<Vec3d> Tree;

namespace {
// Coordinates lie between -1 and 1. The seed makes the points repeatable, and the tests use
// different seeds for the tree and for the queries.
VecCoord randomPoints(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    VecCoord p(n);
    for (auto& x : p)
        x = Vec3d(u(rng), u(rng), u(rng));
    return p;
}

// Reference answer for the tree. Entries pair a distance with a point index and are ordered by
// distance, so the first n are the nearest. With fewer than n ids the result is simply shorter.
Tree::distanceSet bruteNClosest(const VecCoord& p, const Vec3d& x, unsigned n, const std::vector<unsigned>& ids)
{
    Tree::distanceSet all;
    for (unsigned i : ids)
        all.emplace((p[i] - x).norm(), i);
    Tree::distanceSet r;
    for (auto it = all.begin(); it != all.end() && r.size() < n; ++it)
        r.insert(*it);
    return r;
}
} // namespace

TEST(SofaKdTree, MatchesExhaustiveSearch)
{
    const VecCoord points = randomPoints(500, 1);
    std::vector<unsigned> all(points.size()), roi;
    for (unsigned i = 0; i < all.size(); ++i) {
        all[i] = i;
        // Takes indices 0, 3, 6 and so on up to 498, which is 167 of the 500 points.
        if (i % 3 == 0)
            roi.push_back(i);
    }
    Tree tree, roiTree;
    EXPECT_TRUE(tree.isEmpty());
    // A tree that has not been built answers -1. The return value is therefore signed and is cast
    // below before being compared with an index.
    EXPECT_EQ(tree.getClosest(Vec3d(), points), -1);
    tree.build(points);
    roiTree.build(points, roi);
    for (const Vec3d& q : randomPoints(100, 2)) {
        Tree::distanceSet got;
        tree.getNClosest(got, q, points, 5);
        EXPECT_EQ(got, bruteNClosest(points, q, 5, all));
        EXPECT_EQ(unsigned(tree.getClosest(q, points)), bruteNClosest(points, q, 1, all).begin()->second);
        // got still holds the five results of the other tree. The comparison passes only if the
        // query replaces the old content instead of adding to it.
        roiTree.getNClosest(got, q, points, 3);
        // The restricted tree reports indices into the full point list, not positions within roi.
        EXPECT_EQ(got, bruteNClosest(points, q, 3, roi));
    }
}

TEST(SofaKdTree, CacheAnswersOnlyWhenItIsSafe)
{
    const VecCoord points = randomPoints(400, 3);
    std::vector<unsigned> all(points.size());
    for (unsigned i = 0; i < all.size(); ++i)
        all[i] = i;
    Tree tree;
    tree.build(points);

    Tree::distanceSet cache;
    // The caller keeps this state between queries: the cached set, its two bounds and the position
    // of the last query. It must stay with one tree and one sequence of queries. The empty cache
    // makes the first call search the tree.
    Tree::distanceToPoint upper, lower;
    Vec3d previous;
    Vec3d x(0.1, 0.2, 0.3);
    std::mt19937 rng(4);
    std::normal_distribution<double> step(0, 0.01);
    int answered = 0;
    for (int k = 0; k < 200; ++k) {
        // A random walk with small steps, so that successive queries lie close together and the
        // cache has a chance to answer.
        x += Vec3d(step(rng), step(rng), step(rng));
        // The result is true when the cache was enough, so the sum counts the queries answered
        // without a search.
        answered += tree.getNClosestCached(cache, upper, lower, previous, x, points, 5);
        ASSERT_FALSE(cache.empty());
        // The nearest index has to be right whether the cache answered or not. The other cached
        // entries are not compared.
        EXPECT_EQ(cache.begin()->second, bruteNClosest(points, x, 1, all).begin()->second) << "step " << k;
        // The stored position must follow the query on both paths.
        EXPECT_EQ(previous, x);
    }
    EXPECT_GT(answered, 50); // small moves are mostly answered from the cache
    // At least the first query cannot come from the empty cache.
    EXPECT_LT(answered, 200);
}

// t measures along the direction, and u and v are the weights of p1 and p2. In the first case the
// ray drops by 1 onto (0.25, 0.5, 0), which is 0.25 * p1 + 0.5 * p2. Both sides of a triangle
// count, and so does a vertex. Hits behind the origin and rays within the plane do not. (0.75,
// 0.75) is outside because the weights add up to 1.5.
TEST(SofaRayTriangle, HitsAndMisses)
{
    const Vec3d p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    struct Case
    {
        const char* name;
        Vec3d origin, direction;
        bool hit;
        double t, u, v;
    };
    const Case cases[] = {
        {"inside from above", {0.25, 0.5, 1}, {0, 0, -1}, true, 1, 0.25, 0.5},
        {"back face", {0.25, 0.25, -2}, {0, 0, 1}, true, 2, 0.25, 0.25},
        {"on a vertex", {1, 0, 1}, {0, 0, -1}, true, 1, 1, 0},
        {"behind the origin", {0.25, 0.25, 1}, {0, 0, 1}, false, 0, 0, 0},
        {"outside", {0.75, 0.75, 1}, {0, 0, -1}, false, 0, 0, 0},
        {"parallel", {0.25, 0.25, 0}, {1, 0, 0}, false, 0, 0, 0},
    };
    component::collision::RayTriangleIntersection solver;
    for (const Case& c : cases) {
        double t = -1, u = -1, v = -1;
        ASSERT_EQ(solver.NewComputation(p0, p1, p2, c.origin, c.direction, t, u, v), c.hit) << c.name;
        // On a miss the output values are not specified by this test, so they are not looked at.
        if (!c.hit)
            continue;
        EXPECT_NEAR(t, c.t, 1e-12) << c.name;
        EXPECT_NEAR(u, c.u, 1e-12) << c.name;
        EXPECT_NEAR(v, c.v, 1e-12) << c.name;
    }
}

TEST(SofaTriangleOctree, TraceAllMatchesEveryTriangleTested)
{
    // A grid of 20 x 20 squares, each two triangles, bent into a wave.
    VecCoord pos;
    core::topology::Topology::SeqTriangles tris;
    const int n = 20;
    // Writes 21 x 21 points row by row, so point (i, j) has index 21j + i.
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            pos.push_back(Vec3d(i * 0.1, j * 0.1, 0.2 * std::sin(i * 0.5) * std::cos(j * 0.3)));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The corners of a square, with c and d one row further on. For i = 0 and j = 1 they
            // are 21, 22, 42 and 43. Both triangles share the diagonal from a to d.
            const unsigned a = unsigned(j * (n + 1) + i), b = a + 1, c = a + unsigned(n + 1), d = c + 1;
            tris.push_back({a, b, d});
            tris.push_back({a, d, c});
        }
    component::collision::TriangleOctreeRoot octree;
    // The octree is handed pointers to these local vectors, so they must be set before buildOctree
    // and stay alive and unchanged while it is used.
    octree.octreeTriangles = &tris;
    octree.octreePos = &pos;
    octree.buildOctree();
    ASSERT_NE(octree.octreeRoot, nullptr);

    component::collision::RayTriangleIntersection solver;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 2);
    for (int r = 0; r < 50; ++r) {
        // Origins start at a height between 1 and 3, above the wave, whose height stays within
        // 0.2. The rays point down but may leave the grid sideways, so misses are covered too.
        const Vec3d origin(u(rng), u(rng), 1 + u(rng));
        const Vec3d direction(u(rng) - 1, u(rng) - 1, -1);
        helper::vector<component::collision::TriangleOctree::traceResult> got;
        octree.octreeRoot->traceAll(origin, direction, got);
        std::vector<int> expected;
        // The reference tests the triangles in ascending order. Comparing the lists directly
        // therefore also requires traceAll to report ascending ids without duplicates.
        for (std::size_t t = 0; t < tris.size(); ++t) {
            double tt, uu, vv;
            if (solver.NewComputation(pos[tris[t][0]], pos[tris[t][1]], pos[tris[t][2]], origin, direction, tt, uu, vv))
                expected.push_back(int(t));
        }
        std::vector<int> ids;
        for (const auto& h : got)
            ids.push_back(h.tid);
        EXPECT_EQ(ids, expected) << "ray " << r;
    }
}
