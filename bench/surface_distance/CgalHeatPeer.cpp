/*
 * Runs CGAL's heat method on one triangle mesh and reports its setup time, its mean solve time for
 * a source and the distances. The input arrays become a CGAL mesh before the clock starts, one
 * solver is then built on it and reused, and each source is solved alone.
 */
#include "CgalHeatPeer.h"

#include <CGAL/Heat_method_3/Surface_mesh_geodesic_distances_3.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>

#include <chrono>

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
using Vertex = Mesh::Vertex_index;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

CgalHeatResult RunCgalHeat(const std::vector<std::array<double, 3>>& points,
                           const std::vector<std::array<int, 3>>& triangles, const std::vector<int>& sources)
{
    Mesh mesh;
    // Maps an input point index to its CGAL vertex; triangles, sources and result columns all go
    // through it, so the columns keep the caller's point order.
    std::vector<Vertex> vertices;
    vertices.reserve(points.size());
    for (const auto& p : points) {
        vertices.push_back(mesh.add_vertex(Kernel::Point_3(p[0], p[1], p[2])));
    }
    for (const auto& t : triangles) {
        mesh.add_face(vertices[t[0]], vertices[t[1]], vertices[t[2]]);
    }
    auto distance = mesh.add_property_map<Vertex, double>("v:distance", 0.0).first;

    CgalHeatResult result;
    auto start = Clock::now();
    CGAL::Heat_method_3::Surface_mesh_geodesic_distances_3<Mesh> heat(mesh);
    result.Precompute = Seconds(start);

    double total = 0.0;
    for (int s : sources) {
        start = Clock::now();
        heat.add_source(vertices[s]);
        heat.estimate_geodesic_distances(distance);
        // Sources accumulate in the solver: left in, the next solve would give the distance to the
        // nearer of both.
        heat.remove_source(vertices[s]);
        total += Seconds(start);
        std::vector<double> column(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            column[i] = distance[vertices[i]];
        }
        result.Distances.push_back(std::move(column));
    }
    result.PerSource = total / static_cast<double>(sources.size());
    return result;
}
