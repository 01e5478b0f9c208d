// Closest points and ray hits on a 100,000-triangle surface, side by side with CGAL's AABB tree
// and Embree: the same queries, the largest difference of the answers and the throughput, on 1 and
// 8 threads. Usage: proximitylink_peers_bench [queries [rays]] (defaults 1000000 and 1000000).
#include "proximitylink/engine/ClosestPointEngine.h"
#include "proximitylink/engine/PreciseProjectionToMeshEngine.h"
#include "proximitylink/engine/ProjectionToMeshEngine.h"
#include "proximitylink/engine/RayMeshIntersectionEngine.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#ifdef MORVA_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include "MachineInfo.h"

using namespace sofa;
using defaulttype::Vec3d;
using defaulttype::Vec3dTypes;
typedef helper::vector<Vec3d> VecCoord;
typedef core::topology::Topology::SeqTriangles SeqTriangles;

namespace {

struct Surface
{
    VecCoord positions;
    SeqTriangles triangles;
};

// A bumpy torus: nu x nv quads, two triangles each.
Surface bumpyTorus(unsigned nu, unsigned nv)
{
    Surface s;
    const double pi = std::acos(-1.0);
    for (unsigned i = 0; i < nu; ++i)
        for (unsigned j = 0; j < nv; ++j) {
            const double u = 2 * pi * i / nu, v = 2 * pi * j / nv;
            const double r = 0.4 * (1 + 0.1 * std::sin(5 * u) * std::sin(7 * v));
            s.positions.push_back(
                Vec3d((1 + r * std::cos(v)) * std::cos(u), (1 + r * std::cos(v)) * std::sin(u), r * std::sin(v)));
        }
    auto id = [&](unsigned i, unsigned j) { return (i % nu) * nv + (j % nv); };
    for (unsigned i = 0; i < nu; ++i)
        for (unsigned j = 0; j < nv; ++j) {
            s.triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            s.triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    return s;
}

VecCoord randomPoints(std::size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> xy(-1.6, 1.6), z(-0.6, 0.6);
    VecCoord p(n);
    for (auto& x : p)
        x = Vec3d(xy(rng), xy(rng), z(rng));
    return p;
}

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Row
{
    const char* method;
    int threads;
    double build, query;
    std::size_t count;
    double maxDiff;
    std::size_t off;
};

void printRow(const Row& r)
{
    std::printf("| %-44s | %2d | %8.3f | %8.3f | %8.3f | %10.3e | %7zu |\n", r.method, r.threads, r.build, r.query,
                r.count / r.query / 1e6, r.maxDiff, r.off);
}

void printHeader(const char* what)
{
    std::printf("\n%s\n", what);
    std::printf("| %-44s | th | build s  | query s  | Mq/s     | max |diff| | > 1e-6  |\n", "method");
    std::printf("|%s|----|----------|----------|----------|------------|---------|\n", std::string(46, '-').c_str());
}

// --- closest points -------------------------------------------------------------------------

typedef CGAL::Simple_cartesian<double> K;
typedef std::vector<K::Triangle_3> CgalTriangles;
typedef CGAL::AABB_triangle_primitive<K, CgalTriangles::const_iterator> Primitive;
typedef CGAL::AABB_tree<CGAL::AABB_traits<K, Primitive>> CgalTree;

std::vector<double> cgalDistances(const Surface& s, const VecCoord& queries, int threads, Row& row)
{
    CgalTriangles tris;
    for (const auto& t : s.triangles) {
        auto p = [&](unsigned v) { return K::Point_3(s.positions[v][0], s.positions[v][1], s.positions[v][2]); };
        tris.emplace_back(p(t[0]), p(t[1]), p(t[2]));
    }
    auto t0 = std::chrono::steady_clock::now();
    CgalTree tree(tris.begin(), tris.end());
    tree.build();
    tree.accelerate_distance_queries();
    row.build = seconds(t0);
    std::vector<double> d(queries.size());
    t0 = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(static) num_threads(threads)
    for (long i = 0; i < long(queries.size()); ++i) {
        const Vec3d& q = queries[std::size_t(i)];
        d[std::size_t(i)] = std::sqrt(tree.squared_distance(K::Point_3(q[0], q[1], q[2])));
    }
    row.query = seconds(t0);
    return d;
}

std::vector<double> ourDistances(const Surface& s, const VecCoord& queries, int threads, Row& kdRow, Row& projRow)
{
    omp_set_num_threads(threads);
    auto closest = core::objectmodel::New<component::engine::ClosestPointEngine<Vec3dTypes>>();
    closest->d_sourcePosition.setValue(queries);
    closest->d_targetPosition.setValue(s.positions);
    closest->d_parallel.setValue(threads > 1);
    auto projection = core::objectmodel::New<component::engine::ProjectionToMeshEngine<Vec3dTypes>>();
    projection->d_sourcePosition.setValue(queries);
    projection->d_targetPosition.setValue(s.positions);
    projection->d_triangles.setValue(s.triangles);
    projection->d_indexPairs.setParent(&closest->d_indexPairs);
    auto t0 = std::chrono::steady_clock::now();
    closest->init(); // builds the kd-tree and pairs every point (first pass: every cache empty)
    kdRow.query = seconds(t0);
    t0 = std::chrono::steady_clock::now();
    projection->init(); // vertex maps
    projRow.build = seconds(t0);
    t0 = std::chrono::steady_clock::now();
    const auto& records = projection->d_output.getValue();
    projRow.query = seconds(t0);
    std::vector<double> d;
    d.reserve(records.size());
    for (const auto& c : records)
        d.push_back(std::abs(c.dist));
    return d;
}

// Every primitive for every point: exact, and only affordable on a sample.
std::vector<double> preciseDistances(const Surface& s, const VecCoord& queries, int threads, Row& row)
{
    omp_set_num_threads(threads);
    auto precise = core::objectmodel::New<component::engine::PreciseProjectionToMeshEngine<Vec3dTypes>>();
    precise->d_sourcePosition.setValue(queries);
    precise->d_targetPosition.setValue(s.positions);
    precise->d_triangles.setValue(s.triangles);
    precise->d_parallel.setValue(threads > 1);
    const auto t0 = std::chrono::steady_clock::now();
    precise->init();
    row.query = seconds(t0);
    std::vector<double> d;
    for (const auto& c : precise->d_output.getValue())
        d.push_back(std::abs(c.dist));
    return d;
}

void compare(const std::vector<double>& ours, const std::vector<double>& peer, Row& row)
{
    row.maxDiff = 0;
    row.off = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const double diff = std::abs(ours[i] - peer[i]);
        row.maxDiff = std::max(row.maxDiff, diff);
        if (diff > 1e-6)
            ++row.off;
    }
}

// --- rays ----------------------------------------------------------------------------------

std::vector<double> ourRays(const Surface& s, const VecCoord& origins, const VecCoord& directions, int threads,
                            Row& row)
{
    omp_set_num_threads(threads);
    auto rays = core::objectmodel::New<component::engine::RayMeshIntersectionEngine<Vec3dTypes>>();
    rays->d_sourcePosition.setValue(origins);
    rays->d_directions.setValue(directions);
    rays->d_targetPosition.setValue(s.positions);
    rays->d_triangles.setValue(s.triangles);
    rays->d_parallel.setValue(threads > 1);
    {
        // The engine builds its octree inside its first update: timed here on its own.
        component::collision::TriangleOctreeRoot octree;
        octree.octreeTriangles = &s.triangles;
        octree.octreePos = &s.positions;
        const auto t0 = std::chrono::steady_clock::now();
        octree.buildOctree();
        row.build = seconds(t0);
    }
    rays->init();                             // octree and every ray
    rays->d_sourcePosition.setValue(origins); // rays again on the same octree
    const auto t0 = std::chrono::steady_clock::now();
    const auto& records = rays->d_output.getValue();
    row.query = seconds(t0);
    std::vector<double> d;
    for (const auto& c : records)
        d.push_back(c.indexWeights.empty() ? -1 : c.dist);
    return d;
}

#ifdef MORVA_HAVE_EMBREE
std::vector<double> embreeRays(const Surface& s, const VecCoord& origins, const VecCoord& directions, int threads,
                               Row& row)
{
    const std::string config = "threads=" + std::to_string(threads);
    RTCDevice device = rtcNewDevice(config.c_str());
    auto t0 = std::chrono::steady_clock::now();
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                           3 * sizeof(float), s.positions.size()));
    auto* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                              3 * sizeof(unsigned), s.triangles.size()));
    for (std::size_t i = 0; i < s.positions.size(); ++i)
        for (int k = 0; k < 3; ++k)
            vb[3 * i + std::size_t(k)] = float(s.positions[i][k]);
    for (std::size_t i = 0; i < s.triangles.size(); ++i)
        for (int k = 0; k < 3; ++k)
            ib[3 * i + std::size_t(k)] = s.triangles[i][k];
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);
    row.build = seconds(t0);
    std::vector<double> d(origins.size());
    t0 = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(static) num_threads(threads)
    for (long li = 0; li < long(origins.size()); ++li) {
        const std::size_t i = std::size_t(li);
        const Vec3d o = origins[i], dir = directions[i].normalized();
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        rh.ray.org_x = float(o[0]);
        rh.ray.org_y = float(o[1]);
        rh.ray.org_z = float(o[2]);
        rh.ray.dir_x = float(dir[0]);
        rh.ray.dir_y = float(dir[1]);
        rh.ray.dir_z = float(dir[2]);
        rh.ray.tnear = 0;
        rh.ray.tfar = std::numeric_limits<float>::infinity();
        rh.ray.mask = ~0u;
        rh.ray.flags = 0;
        rh.ray.time = 0;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        d[i] = rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1 : double(rh.ray.tfar);
    }
    row.query = seconds(t0);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return d;
}
#endif

void compareRays(const std::vector<double>& ours, const std::vector<double>& peer, Row& row)
{
    row.maxDiff = 0;
    row.off = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if ((ours[i] < 0) != (peer[i] < 0)) {
            ++row.off; // a hit for one, a miss for the other (rays grazing an edge)
            continue;
        }
        if (ours[i] < 0)
            continue;
        const double diff = std::abs(ours[i] - peer[i]);
        row.maxDiff = std::max(row.maxDiff, diff);
        if (diff > 1e-4)
            ++row.off; // single precision on the peer's side
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t nq = argc > 1 ? std::stoul(argv[1]) : 1000000;
    const std::size_t nr = argc > 2 ? std::stoul(argv[2]) : 1000000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Surface surface = bumpyTorus(250, 200);
    const VecCoord queries = randomPoints(nq, 11);
    std::printf("CPU: %s, %d hardware threads\n", morvabench::cpuModel().c_str(), omp_get_num_procs());
    std::printf("surface: %zu vertices, %zu triangles (bumpy torus)\n", surface.positions.size(),
                surface.triangles.size());

    printHeader(("closest points of " + std::to_string(nq) +
                 " query points (diff: unsigned distance vs CGAL; build of "
                 "our kd-tree is inside its query time)")
                    .c_str());
    for (int threads : {1, 8}) {
        Row cgal{"CGAL AABB tree squared_distance", threads, 0, 0, nq, 0, 0};
        const auto reference = cgalDistances(surface, queries, threads, cgal);
        Row kd{"ClosestPointEngine (kd-tree, cache 5)", threads, 0, 0, nq, 0, 0};
        Row proj{"ProjectionToMeshEngine (1-ring, sequential)", threads, 0, 0, nq, 0, 0};
        const auto ours = ourDistances(surface, queries, threads, kd, proj);
        compare(ours, reference, proj);
        Row total{
            "ours: closest point + projection", threads, proj.build, kd.query + proj.query, nq, proj.maxDiff, proj.off};
        printRow(cgal);
        printRow(kd);
        printRow(proj);
        printRow(total);
        std::printf("|   ratio ours / CGAL query time: %.2f\n", total.query / cgal.query);
        const std::size_t sample = std::min<std::size_t>(nq, 2000);
        const VecCoord sampled(queries.begin(), queries.begin() + long(sample));
        Row precise{"PreciseProjectionToMeshEngine (first 2000)", threads, 0, 0, sample, 0, 0};
        compare(preciseDistances(surface, sampled, threads, precise),
                std::vector<double>(reference.begin(), reference.begin() + long(sample)), precise);
        printRow(precise);
    }

    std::mt19937_64 rng(13);
    std::normal_distribution<double> g;
    const VecCoord origins = randomPoints(nr, 17);
    VecCoord directions(nr);
    for (auto& d : directions)
        d = Vec3d(g(rng), g(rng), g(rng));
    printHeader(("nearest ray hits of " + std::to_string(nr) +
                 " rays (diff: hit distance; counted: hit/miss "
                 "disagreements and differences > 1e-4)")
                    .c_str());
    for (int threads : {1, 8}) {
        Row ours{"RayMeshIntersectionEngine (octree)", threads, 0, 0, nr, 0, 0};
        const auto hits = ourRays(surface, origins, directions, threads, ours);
#ifdef MORVA_HAVE_EMBREE
        Row embree{"Embree rtcIntersect1", threads, 0, 0, nr, 0, 0};
        const auto peer = embreeRays(surface, origins, directions, threads, embree);
        compareRays(hits, peer, ours);
        printRow(embree);
        printRow(ours);
        std::printf("|   ratio ours / Embree query time: %.2f\n", ours.query / embree.query);
#else
        printRow(ours);
#endif
    }
    return 0;
}
