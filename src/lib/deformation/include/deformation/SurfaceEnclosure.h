#pragma once

#include <array>
#include <cstddef>
#include <vector>

class vtkPoints;
class vtkPolyData;

namespace morva {

/// Which points a closed triangulated surface encloses, decided exactly.
///
/// A point is enclosed when a ray from it crosses the surface an odd number of times. The ray
/// runs along the axis in which the surface is thinnest, and is moved aside by an infinitely
/// small amount (symbolically), so that it never passes through an edge or a vertex: every
/// answer is the exact one for the surface as given, with no tolerance and no vote. The signs
/// of the geometric tests are exact (rounding is bounded, and the doubtful cases are computed
/// without rounding). A point in the surface's own plane where the ray meets a face counts as
/// enclosed; other points on the surface may fall on either side. Where pieces of the surface
/// overlap, a point inside two of them is outside (an even number of crossings).
///
/// The triangles are sorted into columns along the ray's axis; the queries only read them, so
/// any number of threads may ask at once.
class SurfaceEnclosure
{
public:
    using Point = std::array<double, 3>;
    using Triangle = std::array<Point, 3>;

    explicit SurfaceEnclosure(std::vector<Triangle> triangles);

    /// The polygons of `surface`, each cut into a fan of triangles from its first vertex: right
    /// for convex polygons, and for any polygon that its first vertex sees whole. Lines and
    /// vertices are not part of a closed surface and are left out.
    static SurfaceEnclosure ofPolygons(vtkPolyData* surface);

    /// Every edge of the polygons of `surface` (by point ids) is shared by exactly two of them,
    /// and there are polygons: the surface has an inside.
    static bool isClosed(vtkPolyData* surface);

    bool encloses(const Point& p) const;

    /// One flag per point (1: enclosed), over the threads.
    std::vector<char> enclosed(vtkPoints* points) const;

    /// One flag per point (1: enclosed by `surface`), over the threads. A closed surface gets
    /// the exact test. An open one has no inside: it gets the verdicts of VTK's enclosed-point
    /// filter (tolerance 0), its vote over random rays, drawn as that filter draws them, so that
    /// each point gets the filter's answer.
    static std::vector<char> selectEnclosed(vtkPolyData* surface, vtkPoints* points);

private:
    std::size_t columnOf(double u, double v) const;
    std::size_t column(std::size_t iu, std::size_t iv) const { return iu * m_columns[1] + iv; }
    std::size_t cellIndex(double x, int axis) const;

    // Coordinates are stored as (u, v, w): w is the ray's axis.
    int m_axis[3] = {0, 1, 2};
    std::vector<Triangle> m_triangles;
    Point m_lo{}, m_hi{};
    double m_cell[2] = {1.0, 1.0};
    std::size_t m_columns[2] = {1, 1};
    std::vector<std::size_t> m_start; // triangles of column c: m_members[m_start[c] .. m_start[c + 1])
    std::vector<std::size_t> m_members;
};

} // namespace morva
