// The exact enclosure test on small closed meshes, with points whose rays run through edges and
// vertices, and against VTK's voting test where that one is sure.
#include "deformation/SurfaceEnclosure.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSelectEnclosedPoints.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <cmath>
#include <string>
#include <vector>

namespace morva {
namespace {

using Point = SurfaceEnclosure::Point;

// Builds a surface from vertex and index lists. Faces may have different numbers of corners, and
// their winding is kept as given.
vtkSmartPointer<vtkPolyData> mesh(const std::vector<Point>& vertices, const std::vector<std::vector<vtkIdType>>& faces)
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    // vtkPoints stores floats by default, which would round vertices that single precision cannot
    // hold.
    points->SetDataTypeToDouble();
    for (const Point& p : vertices)
        points->InsertNextPoint(p.data());
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    for (const auto& face : faces)
        polygons->InsertNextCell(static_cast<vtkIdType>(face.size()), face.data());
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    surface->SetPoints(points);
    surface->SetPolys(polygons);
    return surface;
}

// The box [lo, hi] in quads (split along their 0-2 diagonals), normals outwards.
vtkSmartPointer<vtkPolyData> box(const Point& lo, const Point& hi)
{
    std::vector<Point> v;
    // The bits of k choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
    // therefore (hi, lo, hi).
    for (int k = 0; k < 8; ++k)
        v.push_back({k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]});
    // The faces come in pairs across z, y and x. Neighbours run along a shared edge in opposite
    // directions: the first face goes from 0 to 2 and the fifth from 2 back to 0.
    return mesh(v, {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
}

// Vertices on the axes at +-1, in triangles.
vtkSmartPointer<vtkPolyData> octahedron()
{
    // One triangle an octant, the first on the plane x + y + z = 1. The test points near a face
    // rely on that plane: 0.3 + 0.3 + 0.4 lies exactly on it before the small offset.
    return mesh({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}});
}

// An L in the xy plane (the square [1,2]x[1,2] cut out of [0,2]x[0,2]), one deep in z; the
// L-shaped caps are fans from the corner at the origin.
vtkSmartPointer<vtkPolyData> lShape()
{
    // Anticlockwise seen from above, with the inner corner (1, 1) at index 3.
    const double corners[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    std::vector<Point> v;
    for (double z : {0.0, 1.0})
        for (const auto& c : corners)
            v.push_back({c[0], c[1], z});
    // The bottom cap runs backwards so that its normal points down. Both lists start at the origin
    // corner because a fan from there stays inside the L; from (2, 1), the triangle with (1, 1)
    // and (1, 2) would cover part of the notch.
    std::vector<std::vector<vtkIdType>> faces = {{0, 5, 4, 3, 2, 1}, {6, 7, 8, 9, 10, 11}};
    // The walls join index k below to 6 + k above. The remainder closes the ring: k = 5 gives {5,
    // 0, 6, 11}.
    for (vtkIdType k = 0; k < 6; ++k)
        faces.push_back({k, (k + 1) % 6, 6 + (k + 1) % 6, 6 + k});
    return mesh(v, faces);
}

// Two unit cubes overlapping in [0.5,1]x[0,1]x[0,1].
vtkSmartPointer<vtkPolyData> twoBoxes()
{
    auto first = box({0, 0, 0}, {1, 1, 1});
    auto second = box({0.5, 0, 0}, {1.5, 1, 1});
    std::vector<Point> v;
    std::vector<std::vector<vtkIdType>> faces;
    for (vtkPolyData* piece : {first.Get(), second.Get()}) {
        // Taken before this piece's points are added: 0 for the first cube and 8 for the second,
        // so corner 3 of the second becomes 11. The cubes share no vertex ids.
        const auto offset = static_cast<vtkIdType>(v.size());
        for (vtkIdType i = 0; i < piece->GetNumberOfPoints(); ++i) {
            Point p;
            piece->GetPoint(i, p.data());
            v.push_back(p);
        }
        for (vtkIdType c = 0; c < piece->GetNumberOfCells(); ++c) {
            vtkIdType count = 0;
            const vtkIdType* ids = nullptr;
            // The ids are borrowed from the cell array, so they are copied into face before the
            // next cell is fetched.
            piece->GetPolys()->GetCellAtId(c, count, ids);
            std::vector<vtkIdType> face;
            for (vtkIdType k = 0; k < count; ++k)
                face.push_back(ids[k] + offset);
            faces.push_back(face);
        }
    }
    return mesh(v, faces);
}

// VTK's verdict (random rays and votes).
std::vector<char> votedEnclosure(vtkPolyData* surface, const std::vector<Point>& points)
{
    auto cloud = vtkSmartPointer<vtkPoints>::New();
    // Doubles are needed for points 1e-9 from a face; as a float, 1 - 1e-9 becomes 1 and lands on
    // the surface.
    cloud->SetDataTypeToDouble();
    for (const Point& p : points)
        cloud->InsertNextPoint(p.data());
    auto input = vtkSmartPointer<vtkPolyData>::New();
    input->SetPoints(cloud);
    auto select = vtkSmartPointer<vtkSelectEnclosedPoints>::New();
    select->SetSurfaceData(surface);
    select->SetInputData(input);
    // The tolerance is a fraction of the surface's bounding box diagonal. Zero leaves no margin
    // that could swallow the points close to a face.
    select->SetTolerance(0.0);
    select->Update();
    vtkDataArray* selected = select->GetOutput()->GetPointData()->GetArray("SelectedPoints");
    std::vector<char> in;
    // Reduced to 0 or 1, so that the result can be compared element by element, or as a whole
    // vector, with the exact test's.
    for (vtkIdType i = 0; i < cloud->GetNumberOfPoints(); ++i)
        in.push_back(selected->GetTuple1(i) != 0.0 ? 1 : 0);
    return in;
}

// Runs the exact test without asking whether the surface is closed, and returns one verdict a
// point in the order given.
std::vector<char> enclosure(vtkPolyData* surface, const std::vector<Point>& points)
{
    auto cloud = vtkSmartPointer<vtkPoints>::New();
    cloud->SetDataTypeToDouble();
    for (const Point& p : points)
        cloud->InsertNextPoint(p.data());
    return SurfaceEnclosure::ofPolygons(surface).enclosed(cloud);
}

// A point with the verdict expected from both tests; the description appears only in failure
// messages.
struct Case
{
    const char* what;
    Point point;
    bool inside;
};

// Far above the spacing of doubles near 1, about 2e-16, but below that of floats.
constexpr double kNear = 1e-9;

TEST(SurfaceEnclosure, PointsNearVerticesEdgesAndFacesAndRaysThroughThem)
{
    const struct Shape
    {
        const char* name;
        vtkSmartPointer<vtkPolyData> surface;
        std::vector<Case> cases;
    } shapes[] = {
        {"cube",
         box({0, 0, 0}, {1, 1, 1}),
         {
             {"centre, its ray through a face diagonal", {0.5, 0.5, 0.5}, true},
             {"ray through a face diagonal", {0.3, 0.25, 0.25}, true},
             {"ray along a face diagonal's end", {0.3, kNear, kNear}, true},
             {"near a vertex, inside", {1 - kNear, 1 - kNear, 1 - kNear}, true},
             {"near a vertex, outside", {1 + kNear, 1 - kNear, 1 - kNear}, false},
             {"near an edge, inside", {0.5, kNear, kNear}, true},
             {"near an edge, outside", {0.5, -kNear, kNear}, false},
             {"near a face, inside", {0.4, 0.6, 1 - kNear}, true},
             {"near a face, outside", {0.4, 0.6, 1 + kNear}, false},
             {"far outside", {3, 0.5, 0.5}, false},
             {"beside, in line with an edge", {-0.5, 0, 0.5}, false},
         }},
        {"octahedron",
         octahedron(),
         {
             {"centre, its ray through a vertex", {0, 0, 0}, true},
             {"ray through a vertex", {0.2, 0, 0}, true},
             {"ray through an edge", {-0.2, 0, 0.3}, true},
             {"ray in and out through edges", {-0.9, 0, 0.9}, false},
             {"ray touching a vertex only", {-0.5, 0, 1}, false},
             {"near a face, inside", {0.3, 0.3, 0.4 - kNear}, true},
             {"near a face, outside", {0.3, 0.3, 0.4 + kNear}, false},
             {"bounding box corner", {0.9, 0.9, 0.9}, false},
         }},
        {"L prism",
         lShape(),
         {
             {"arm, its ray through a cap diagonal", {0.5, 0.5, 0.5}, true},
             {"other arm", {0.5, 1.5, 0.5}, true},
             {"third arm", {1.5, 0.5, 0.5}, true},
             {"in the notch", {1.5, 1.5, 0.5}, false},
             {"near the notch's inner edge, inside", {1 - kNear, 1 - kNear, 0.5}, true},
             {"near the notch's inner edge, outside", {1 + kNear, 1 + kNear, 0.5}, false},
             {"ray through the caps' fan edges", {1, 0.5, 0.5}, true},
             {"ray through the caps' other fan edges", {0.5, 1, 0.5}, true},
             {"near the bottom, on the fan edge to the inner corner", {0.5, 0.5, kNear}, true},
         }},
        {"two overlapping cubes",
         twoBoxes(),
         {
             {"in the first only", {0.25, 0.5, 0.5}, true},
             {"in the second only", {1.25, 0.5, 0.5}, true},
             {"in both: an even number of crossings", {0.75, 0.5, 0.5}, false},
         }},
    };
    for (const Shape& shape : shapes) {
        std::vector<Point> points;
        for (const Case& c : shape.cases)
            points.push_back(c.point);
        const std::vector<char> exact = enclosure(shape.surface, points);
        const std::vector<char> voted = votedEnclosure(shape.surface, points);
        // The loop reads the verdicts by position, so a wrong count has to end the test first.
        ASSERT_EQ(exact.size(), shape.cases.size());
        for (std::size_t k = 0; k < shape.cases.size(); ++k) {
            const Case& c = shape.cases[k];
            // Each test is held against the expected answer and not against the other, so a
            // failure shows which one went wrong.
            EXPECT_EQ(exact[k] != 0, c.inside) << shape.name << ": " << c.what;
            EXPECT_EQ(voted[k] != 0, c.inside) << shape.name << ": " << c.what << " (VTK's vote)";
        }
    }
}

// Depends only on the direction of p, not on its length, and lies between 0.7 and 1.3. On the x
// axis the sine is 0 and the result 1.0; on the y axis sine and cosine are both -1, giving 1.3.
// The origin has no direction: 0 / 0 makes the result NaN.
double bumpyRadius(const Point& p)
{
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return 1.0 + 0.3 * std::sin(3.0 * std::atan2(p[1], p[0])) * std::cos(2.0 * std::acos(p[2] / r));
}

// A sphere of triangles pushed out and in (not convex).
vtkSmartPointer<vtkPolyData> bumpySphere()
{
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetThetaResolution(24);
    sphere->SetPhiResolution(16);
    sphere->Update();
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    // A copy, so that moving the vertices leaves the sphere source's own output alone.
    surface->DeepCopy(sphere->GetOutput());
    for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i) {
        Point p;
        surface->GetPoint(i, p.data());
        // Scales the vertex along its direction until its length is the bumpy radius. The source's
        // default radius is 0.5, so a direction with bumpy radius 1.0 gets s = 2.
        const double s = bumpyRadius(p) / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        surface->GetPoints()->SetPoint(i, s * p[0], s * p[1], s * p[2]);
    }
    return surface;
}

// The same without its first `dropped` triangles: a surface with a hole.
vtkSmartPointer<vtkPolyData> withoutFirst(vtkPolyData* surface, vtkIdType dropped)
{
    // All vertices are kept, even those that no remaining face uses, so the ids in the faces stay
    // valid. With nothing dropped, this yields an independent copy.
    std::vector<Point> v(static_cast<std::size_t>(surface->GetNumberOfPoints()));
    for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
        surface->GetPoint(i, v[static_cast<std::size_t>(i)].data());
    std::vector<std::vector<vtkIdType>> faces;
    for (vtkIdType c = dropped; c < surface->GetNumberOfCells(); ++c) {
        vtkIdType count = 0;
        const vtkIdType* ids = nullptr;
        surface->GetPolys()->GetCellAtId(c, count, ids);
        faces.emplace_back(ids, ids + count);
    }
    return mesh(v, faces);
}

// A grid of points over [-1.4, 1.4]^3, some of them in line with vertices of the sphere.
std::vector<Point> gridPoints()
{
    std::vector<Point> points;
    // Steps of 0.14, with index 10 at the centre. The grid reaches 1.4, beyond the largest bumpy
    // radius of 1.3, so it has outside points in all directions.
    const int n = 21;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                points.push_back({-1.4 + 2.8 * i / (n - 1), -1.4 + 2.8 * j / (n - 1), -1.4 + 2.8 * k / (n - 1)});
    return points;
}

// Both tests agree everywhere but close to the surface, where only the exact one is sure.
TEST(SurfaceEnclosure, AgreesWithVotingAwayFromABumpySurface)
{
    auto surface = bumpySphere();
    const std::vector<Point> points = gridPoints();
    const std::vector<char> exact = enclosure(surface, points);
    const std::vector<char> voted = votedEnclosure(surface, points);
    int inside = 0, compared = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Point& p = points[k];
        // The centre is skipped by its own check, because its bumpy radius is NaN and the distance
        // comparison would let it through. With a bumpy radius of 1.0, a point at 1.1 is skipped
        // and one at 1.2 is compared.
        const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // The facets stray from the bumpy radius by less than this.
        if (r == 0.0 || std::abs(r - bumpyRadius(p)) < 0.15)
            continue;
        ++compared;
        inside += exact[k];
        EXPECT_EQ(exact[k], voted[k]) << p[0] << " " << p[1] << " " << p[2];
    }
    // Guards against an empty success: enough points on either side must have been compared.
    EXPECT_GT(inside, 100);
    EXPECT_GT(compared - inside, 100);
}

TEST(SurfaceEnclosure, ClosedWhenEveryEdgeIsSharedByTwoPolygons)
{
    auto cube = box({0, 0, 0}, {1, 1, 1});
    // Copied first, so that the extra face below does not change the cube used in the first row.
    auto doubled = withoutFirst(cube, 0);
    // Repeats the bottom face, which puts three polygons on each of its four edges. Leaving that
    // face out, as in the second row, puts only one there.
    doubled->GetPolys()->InsertNextCell({0, 2, 3, 1});
    // Closed speaks of edges alone: the overlapping cubes qualify although their common part
    // counts as outside. A surface without polygons is not closed, even though no edge breaks the
    // rule.
    const struct
    {
        const char* what;
        vtkSmartPointer<vtkPolyData> surface;
        bool closed;
    } cases[] = {
        {"cube", cube, true},
        {"cube without a face", withoutFirst(cube, 1), false},
        {"cube with a face twice", doubled, false},
        {"two overlapping cubes", twoBoxes(), true},
        {"L prism", lShape(), true},
        {"bumpy sphere", bumpySphere(), true},
        {"bumpy sphere with a hole", withoutFirst(bumpySphere(), 3), false},
        {"no polygons", vtkSmartPointer<vtkPolyData>::New(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SurfaceEnclosure::isClosed(c.surface), c.closed) << c.what;
}

// Points tested against a closed surface get the exact answers; against an open one (the
// tests' inside is not defined) exactly the answers of VTK's filter, point by point.
TEST(SurfaceEnclosure, SelectsAsVtkOnOpenSurfacesAndExactlyOnClosedOnes)
{
    const std::vector<Point> points = gridPoints();
    auto cloud = vtkSmartPointer<vtkPoints>::New();
    cloud->SetDataTypeToDouble();
    for (const Point& p : points)
        cloud->InsertNextPoint(p.data());
    auto closed = bumpySphere();
    // Compares the verdicts for the whole grid at once, including the points near the surface that
    // the voting comparison leaves out.
    EXPECT_EQ(SurfaceEnclosure::selectEnclosed(closed, cloud), enclosure(closed, points));
    for (vtkIdType dropped : {1, 40, 200}) {
        auto open = withoutFirst(closed, dropped);
        // With a hole, the vote can depend on the random rays drawn, so agreement on the whole
        // grid needs both runs to use the same random sequence.
        EXPECT_EQ(SurfaceEnclosure::selectEnclosed(open, cloud), votedEnclosure(open, points))
            << dropped << " triangles dropped";
    }
}

// Without triangles a ray crosses nothing, and zero is an even count. A NaN coordinate must also
// give false, here with y and z well inside the cube.
TEST(SurfaceEnclosure, NothingIsEnclosedByAnEmptySurface)
{
    const SurfaceEnclosure none(std::vector<SurfaceEnclosure::Triangle>{});
    EXPECT_FALSE(none.encloses({0, 0, 0}));
    EXPECT_FALSE(SurfaceEnclosure::ofPolygons(box({0, 0, 0}, {1, 1, 1})).encloses({NAN, 0.5, 0.5}));
}

} // namespace
} // namespace morva
