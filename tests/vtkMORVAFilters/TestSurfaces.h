/*
 * Builds triangulated unit spheres, joins surfaces into one, and gives the exact distance along
 * the sphere that computed distances can be compared with. Both builders return a new surface
 * holding only double-precision points and polygons, so point arrays on the pieces do not reach
 * the joined surface. Nothing is kept between calls, and point ids follow from the arguments
 * alone, so callers can pick points by fixed ids.
 */
#pragma once

// Small surfaces for the filter tests and the surface-distance benchmark.

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace morva {
namespace testing {

// Unit sphere from an icosahedron whose faces are split into f x f triangles, projected
// onto the sphere: 10 f^2 + 2 vertices (f = 32: 10242, f = 64: 40962, f = 90: 81002).
inline vtkSmartPointer<vtkPolyData> MakeIcosphere(int f)
{
    // With the golden ratio here, neighbouring corners are all 2 apart, for example (-1, t, 0) and
    // (1, t, 0), which makes the twenty faces equilateral.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const std::array<std::array<double, 3>, 12> v = {{{-1, t, 0},
                                                      {1, t, 0},
                                                      {-1, -t, 0},
                                                      {1, -t, 0},
                                                      {0, -1, t},
                                                      {0, 1, t},
                                                      {0, -1, -t},
                                                      {0, 1, -t},
                                                      {t, 0, -1},
                                                      {t, 0, 1},
                                                      {-t, 0, -1},
                                                      {-t, 0, 1}}};
    const int faces[20][3] = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                              {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                              {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    // Lattice points on shared edges and corners are merged through their exact position on
    // the flat icosahedron, quantised.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, vtkIdType> ids;
    auto pointId = [&](const std::array<double, 3>& p) {
        // A point on a shared edge is interpolated from different corners in each face, so its
        // last bits can differ; rounding to steps of 1e-9 gives both the same key. Without the
        // merge the faces would not be connected along their edges. Coordinates reach about 1.6,
        // so keys reach 1.6e9 and need 64 bits for headroom.
        const auto key = std::make_tuple(std::llround(p[0] * 1e9), std::llround(p[1] * 1e9), std::llround(p[2] * 1e9));
        auto it = ids.find(key);
        if (it != ids.end()) {
            return it->second;
        }
        const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const vtkIdType id = points->InsertNextPoint(p[0] / r, p[1] / r, p[2] / r);
        ids.emplace(key, id);
        return id;
    };
    for (const auto& face : faces) {
        const auto& a = v[face[0]];
        const auto& b = v[face[1]];
        const auto& c = v[face[2]];
        // row[i][j] is the id of the point i steps from a towards b and j steps towards c, so row
        // i has f - i + 1 entries. f divides the steps and must be at least 1.
        std::vector<std::vector<vtkIdType>> row(f + 1);
        for (int i = 0; i <= f; ++i) {
            for (int j = 0; j <= f - i; ++j) {
                std::array<double, 3> p;
                for (int d = 0; d < 3; ++d) {
                    p[d] = a[d] + (b[d] - a[d]) * i / f + (c[d] - a[d]) * j / f;
                }
                row[i].push_back(pointId(p));
            }
        }
        for (int i = 0; i < f; ++i) {
            for (int j = 0; j < f - i; ++j) {
                const vtkIdType up[3] = {row[i][j], row[i + 1][j], row[i][j + 1]};
                polys->InsertNextCell(3, up);
                // The last upright triangle of a row has no inverted neighbour. For f = 2, row 0
                // gives two upright and one inverted, row 1 one upright: 4 = f * f per face. Both
                // kinds keep the winding of the face.
                if (j + 1 < f - i) {
                    const vtkIdType down[3] = {row[i + 1][j], row[i + 1][j + 1], row[i][j + 1]};
                    polys->InsertNextCell(3, down);
                }
            }
        }
    }
    auto sphere = vtkSmartPointer<vtkPolyData>::New();
    sphere->SetPoints(points);
    sphere->SetPolys(polys);
    return sphere;
}

// Separate surfaces as the pieces of one, in order (their point ids follow one another).
inline vtkSmartPointer<vtkPolyData> JoinedSurfaces(const std::vector<vtkSmartPointer<vtkPolyData>>& pieces)
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    for (const auto& piece : pieces) {
        // Must be read before this piece's points go in: after a first piece of 42 points, the
        // next one's id 0 becomes 42.
        const vtkIdType offset = points->GetNumberOfPoints();
        for (vtkIdType i = 0; i < piece->GetNumberOfPoints(); ++i) {
            points->InsertNextPoint(piece->GetPoint(i));
        }
        vtkIdType npts;
        const vtkIdType* pts;
        vtkCellArray* cells = piece->GetPolys();
        for (cells->InitTraversal(); cells->GetNextCell(npts, pts);) {
            // Takes exactly three ids per cell, so the pieces must be triangulated. Points are
            // never merged across pieces, even where they coincide.
            polys->InsertNextCell({pts[0] + offset, pts[1] + offset, pts[2] + offset});
        }
    }
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    surface->SetPoints(points);
    surface->SetPolys(polys);
    return surface;
}

// Great-circle distance between two points of the unit sphere.
inline double GreatCircle(const double a[3], const double b[3])
{
    const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double sine = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    // Sine and cosine together stay accurate for nearly equal or opposite points, where an arc
    // cosine loses digits. The sine is never negative, so the result lies in 0 to pi: (1, 0, 0)
    // and (0, 1, 0) give atan2(1, 0), or pi / 2.
    return std::atan2(sine, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

} // namespace testing
} // namespace morva
