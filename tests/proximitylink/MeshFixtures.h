/*
 * Builds the input meshes of the projection tests and the geometric helpers that give their
 * expected answers. A builder returns one self-contained Mesh whose index lists refer to its own
 * positions, and a test hands those lists to a Projector or an engine. The winding of the faces
 * carries meaning, since the tests expect negative distances inside and positive ones outside.
 */
#pragma once

// Small closed meshes with known distances: the unit cube [0, 1]^3 (as triangles or as quads) and
// a sphere of radius 1 (a subdivided icosahedron), all faces oriented outwards.
#include "proximitylink/ProjectToMesh.h"

#include <cmath>
#include <map>
#include <utility>

namespace proximitytest {

using sofa::defaulttype::Vec3d;
typedef sofa::helper::ProjectToMesh<Vec3d, double> Projector;
typedef sofa::helper::vector<Vec3d> VecCoord;

struct Mesh
{
    VecCoord positions;
    Projector::SeqTriangles triangles;
    Projector::SeqQuads quads;
    Projector::SeqEdges edges;
};

/// Vertex x + 2y + 4z sits at (x, y, z).
inline Mesh unitCube(bool asQuads = false)
{
    Mesh m;
    // The bits of i are the coordinates: i = 6 is binary 110, so x = 0, y = 1, z = 1.
    for (int i = 0; i < 8; ++i)
        m.positions.push_back(Vec3d(i & 1, (i >> 1) & 1, (i >> 2) & 1));
    // Rows are bottom, top, y = 0, y = 1, x = 0, x = 1, each counter-clockwise seen from outside.
    // Tests rely on this order: row 1 becomes triangles 2 and 3, the top face.
    const unsigned faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : faces) {
        if (asQuads) {
            m.quads.push_back({q[0], q[1], q[2], q[3]});
        } else {
            // The split runs along the diagonal q[0]-q[2], so a point over the middle of a face
            // projects on an edge shared by two triangles.
            m.triangles.push_back({q[0], q[1], q[2]});
            m.triangles.push_back({q[0], q[2], q[3]});
        }
    }
    return m;
}

/// Icosahedron subdivided `levels` times, vertices on the unit sphere.
inline Mesh unitSphere(int levels = 1)
{
    Mesh m;
    const double t = (1 + std::sqrt(5.0)) / 2;
    const double v[12][3] = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                             {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    for (const auto& p : v)
        m.positions.push_back(Vec3d(p[0], p[1], p[2]).normalized());
    m.triangles = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                   {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                   {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int l = 0; l < levels; ++l) {
        std::map<std::pair<unsigned, unsigned>, unsigned> middle;
        // The sorted key lets the two triangles beside an edge find the same midpoint. Without it
        // each would add its own vertex and the surface would no longer be closed.
        auto mid = [&](unsigned a, unsigned b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = middle.find(key);
            if (it != middle.end())
                return it->second;
            m.positions.push_back(((m.positions[a] + m.positions[b]) * 0.5).normalized());
            return middle[key] = unsigned(m.positions.size() - 1);
        };
        Projector::SeqTriangles finer;
        for (const auto& tri : m.triangles) {
            const unsigned a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
            // Three corner triangles and the central one replace each triangle, so the count is
            // 20, 80, 320 for levels 0, 1, 2.
            finer.push_back({tri[0], a, c});
            finer.push_back({tri[1], b, a});
            finer.push_back({tri[2], c, b});
            finer.push_back({a, b, c});
        }
        m.triangles = finer;
    }
    // The sphere is centred on the origin, so a normal opposed to the sum of the corners points
    // inwards; swapping two indices reverses it.
    for (auto& tri : m.triangles) { // outwards
        const Vec3d& p0 = m.positions[tri[0]];
        const Vec3d n = sofa::defaulttype::cross(m.positions[tri[1]] - p0, m.positions[tri[2]] - p0);
        if (n * (p0 + m.positions[tri[1]] + m.positions[tri[2]]) < 0)
            std::swap(tri[1], tri[2]);
    }
    return m;
}

// The sign follows the winding, so the result points outwards on the meshes built above.
inline Vec3d faceNormal(const Mesh& m, std::size_t t)
{
    const auto& tri = m.triangles[t];
    return sofa::defaulttype::cross(m.positions[tri[1]] - m.positions[tri[0]],
                                    m.positions[tri[2]] - m.positions[tri[0]])
        .normalized();
}

inline Vec3d faceCentroid(const Mesh& m, std::size_t t)
{
    const auto& tri = m.triangles[t];
    return (m.positions[tri[0]] + m.positions[tri[1]] + m.positions[tri[2]]) / 3.0;
}

/// The point the record names: the weighted vertices.
inline Vec3d closestPoint(const Projector::ClosestStruct& c, const VecCoord& positions)
{
    // The sum relies on a default-constructed Vec3d being zero.
    Vec3d p;
    for (const auto& iw : c.indexWeights)
        p += positions[iw.first] * iw.second;
    return p;
}

} // namespace proximitytest
