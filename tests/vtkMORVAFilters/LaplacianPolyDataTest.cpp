/*
 * Checks the cotangent Laplacian and the arrays computed with it against hand-worked triangles,
 * open and closed surfaces, and a reference triangulation. Small helpers build surfaces and fetch
 * arrays by name; a test sets a surface and calls GetLaplacian before it reads arrays or weights.
 * The matrix is one object that a change of storage form rebuilds in place, so whatever is
 * compared across such calls is copied first. The two large tests change the OpenMP thread count
 * and put it back at the end.
 */
#include "TestSurfaces.h"
#include "vtkMORVAFilters/vtkLaplacianPolyData.h"

#include <vtkBitArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkTriangleFilter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <omp.h>

namespace {

using morva::filters::BoundaryPointsArrayName;
using morva::filters::CotWeightsArrayName;
using morva::filters::EdgeNormalsArrayName;
using morva::filters::PointAreasArrayName;
using morva::filters::WeightedEdgesArrayName;

// Points get their ids in the order listed, and the order of ids within a triangle decides which
// corner is component 0, 1 or 2 in the per-triangle arrays. Ids are not checked against the number
// of points.
vtkSmartPointer<vtkPolyData> MakeSurface(const std::vector<std::array<double, 3>>& xyz,
                                         const std::vector<std::array<vtkIdType, 3>>& triangles)
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (const auto& p : xyz) {
        points->InsertNextPoint(p.data());
    }
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    for (const auto& t : triangles) {
        polys->InsertNextCell(3, t.data());
    }
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    surface->SetPoints(points);
    surface->SetPolys(polys);
    return surface;
}

// Null when the array is missing or does not hold doubles. The pointer is borrowed from l, so
// fetch it again after a new surface or a rebuild.
vtkDoubleArray* CellArray(vtkLaplacianPolyData* l, const char* name)
{
    return vtkDoubleArray::SafeDownCast(l->GetCellData()->GetArray(name));
}

vtkBitArray* Boundary(vtkLaplacianPolyData* l)
{
    return vtkBitArray::SafeDownCast(l->GetPointData()->GetAbstractArray(BoundaryPointsArrayName));
}

vtkDoubleArray* Areas(vtkLaplacianPolyData* l)
{
    return vtkDoubleArray::SafeDownCast(l->GetPointData()->GetArray(PointAreasArrayName));
}

// A 3 x 2 grid of quads (4 x 3 points): the two middle points of the middle row are inside.
vtkSmartPointer<vtkPolyData> MakeStrip()
{
    auto plane = vtkSmartPointer<vtkPlaneSource>::New();
    plane->SetResolution(3, 2);
    plane->Update();
    // The returned smart pointer takes its own reference, so the output outlives the plane source
    // that made it.
    return plane->GetOutput();
}

// Works one triangle through by hand. A weight is half the cotangent of a corner and belongs to
// the edge opposite it: 0 at the right angle, 0.5 at the two corners of 45 degrees.
TEST(LaplacianPolyData, RightTriangleWeightsAreasAndEdges)
{
    // Right angle at point 0, legs of length 1, plus an isolated point 3.
    auto surface = MakeSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}});
    auto l = vtkSmartPointer<vtkLaplacianPolyData>::New();
    l->SetSurface(surface);
    const auto& L = *l->GetLaplacian(true);

    vtkDoubleArray* cot = CellArray(l, CotWeightsArrayName);
    ASSERT_NE(cot, nullptr);
    EXPECT_NEAR(cot->GetComponent(0, 0), 0.0, 1e-15);
    EXPECT_NEAR(cot->GetComponent(0, 1), 0.5, 1e-15);
    EXPECT_NEAR(cot->GetComponent(0, 2), 0.5, 1e-15);
    for (vtkIdType i = 0; i < 3; ++i) {
        // The triangle's area of 1/2 is shared equally by its three corners, which gives 1/6 each.
        EXPECT_NEAR(Areas(l)->GetValue(i), 1.0 / 6.0, 1e-15);
        // Every edge here belongs to a single triangle, so all three corners count as boundary.
        EXPECT_EQ(Boundary(l)->GetValue(i), 1);
    }
    const auto* w = l->GetNeighbourWeights();
    EXPECT_NEAR(w->GetWeight(1, 2), 0.0, 1e-15); // hypotenuse, opposite the right angle
    EXPECT_NEAR(w->GetWeight(0, 1), 0.5, 1e-15);
    EXPECT_NEAR(w->GetWeight(2, 0), 0.5, 1e-15);
    // Off the diagonal stands the negated edge weight; the diagonal holds the sum of the point's
    // weights plus a shift of 1e-10. Point 0 has 0.5 + 0.5, point 1 has 0.5 + 0.
    EXPECT_NEAR(L.coeff(0, 1), -0.5, 1e-15);
    EXPECT_NEAR(L.coeff(0, 0), 1.0 + 1e-10, 1e-15);
    EXPECT_NEAR(L.coeff(1, 1), 0.5 + 1e-10, 1e-15);

    // Isolated point: no area, boundary, no neighbour, only the diagonal shift.
    EXPECT_EQ(Areas(l)->GetValue(3), 0.0);
    EXPECT_EQ(Boundary(l)->GetValue(3), 1);
    EXPECT_EQ(w->GetNumberOfNeighbours(3), 0);
    EXPECT_EQ(L.col(3).nonZeros(), 1);
    // The shift keeps the column of an isolated point from being all zero.
    EXPECT_DOUBLE_EQ(L.coeff(3, 3), 1e-10);

    // N = (0, 0, 1); e0 = x2 - x1 = (-1, 1, 0), so N x e0 = (-1, -1, 0); c2 e2 = 0.5 (1, 0, 0).
    double en[9], we[9];
    // Both arrays hold three vectors per triangle, one after the other: components 0 to 2 belong
    // to edge 0, components 6 to 8 to edge 2.
    CellArray(l, EdgeNormalsArrayName)->GetTuple(0, en);
    CellArray(l, WeightedEdgesArrayName)->GetTuple(0, we);
    EXPECT_DOUBLE_EQ(en[0], -1.0);
    EXPECT_DOUBLE_EQ(en[1], -1.0);
    EXPECT_DOUBLE_EQ(en[2], 0.0);
    EXPECT_DOUBLE_EQ(we[6], 0.5);
    EXPECT_DOUBLE_EQ(we[7], 0.0);
    // The legs are 1 and 1 and the hypotenuse is the square root of 2, averaged over three edges.
    EXPECT_NEAR(l->GetMeanEdgeLength(), (2.0 + std::sqrt(2.0)) / 3.0, 1e-15);
}

TEST(LaplacianPolyData, BoundaryOfStripAndClosedSurface)
{
    auto l = vtkSmartPointer<vtkLaplacianPolyData>::New();
    l->SetSurface(MakeStrip());
    l->GetLaplacian(false);
    ASSERT_EQ(l->GetNumberOfPoints(), 12);
    EXPECT_EQ(l->GetNumberOfTriangles(), 12); // quads were triangulated
    for (vtkIdType i = 0; i < 12; ++i) {
        // Points are numbered row by row, four to a row, so the middle row is 4 to 7 and its two
        // inner points are 5 and 6.
        const bool inside = i == 5 || i == 6;
        EXPECT_EQ(Boundary(l)->GetValue(i), inside ? 0 : 1) << "point " << i;
    }
    double total = 0.0;
    for (vtkIdType i = 0; i < 12; ++i) {
        total += Areas(l)->GetValue(i);
    }
    EXPECT_NEAR(total, 1.0, 1e-12); // the unit square

    auto sphere = morva::testing::MakeIcosphere(4);
    // The same object takes a second, closed surface: nothing of the strip may remain in its
    // counts, arrays or matrix.
    l->SetSurface(sphere);
    const auto& L = *l->GetLaplacian(true);
    const vtkIdType n = l->GetNumberOfPoints();
    ASSERT_EQ(n, 162);
    // Fetched only after the Laplacian of the sphere, since a pointer taken for the strip need not
    // be valid any more.
    vtkBitArray* boundary = Boundary(l);
    int boundaryPoints = 0;
    for (vtkIdType i = 0; i < n; ++i) {
        boundaryPoints += boundary->GetValue(i);
    }
    EXPECT_EQ(boundaryPoints, 0);
    // Symmetric, rows summing to the shift: the constant vector is in the kernel.
    const Eigen::MatrixXd dense = Eigen::MatrixXd(L);
    EXPECT_LT((dense - dense.transpose()).cwiseAbs().maxCoeff(), 1e-14);
    // The weights of a row cancel against its diagonal, which leaves the 1e-10 shift; the
    // tolerance is a hundred times smaller, so a lost shift would show.
    EXPECT_LT((dense.rowwise().sum().array() - 1e-10).abs().maxCoeff(), 1e-12);
    // The lower form holds the same lower triangle.
    const Eigen::MatrixXd lower = Eigen::MatrixXd(*l->GetLaplacian(false));
    // The comparison is exact, with no rounding allowed between the two forms. It relies on dense
    // being a copy, as the call for the lower form rebuilds the matrix that L refers to.
    EXPECT_EQ((lower - Eigen::MatrixXd(dense.triangularView<Eigen::Lower>())).cwiseAbs().maxCoeff(), 0.0);
}

// One flat triangle must not spoil the entries of the points it shares with a sound one.
TEST(LaplacianPolyData, DegenerateTriangleKeepsWeightsFinite)
{
    // Triangle 1 is flat (its third point lies on the edge): its cotangents are unbounded.
    auto surface = MakeSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0, 0}}, {{0, 1, 2}, {0, 3, 1}});
    auto l = vtkSmartPointer<vtkLaplacianPolyData>::New();
    l->SetSurface(surface);
    const Eigen::MatrixXd dense = Eigen::MatrixXd(*l->GetLaplacian(true));
    EXPECT_TRUE(dense.allFinite());
    // The angle at point 2, opposite edge 0-1, is 45 degrees, hence half of cotangent 1.
    EXPECT_NEAR(dense(0, 1), -0.5, 1e-15); // only the sound triangle contributes
}

// Follows modification times to tell a cached answer from a recomputed one. The steps build on
// each other, as they share one object and its current surface and form.
TEST(LaplacianPolyData, CachesOnInputAndStorageForm)
{
    auto strip = MakeStrip();
    auto l = vtkSmartPointer<vtkLaplacianPolyData>::New();
    l->SetSurface(strip);
    const vtkMTimeType copied = l->GetMTime();
    const vtkMTimeType surfaceTime = l->GetSurfaceTime();
    l->SetSurface(strip);
    // Setting the same unmodified surface again must not copy it or touch any time stamp,
    // otherwise all cached results would be lost.
    EXPECT_EQ(l->GetMTime(), copied);
    EXPECT_EQ(l->GetSurfaceTime(), surfaceTime);

    // Storage form: a change of form rebuilds in place, a repeated form is served cached.
    auto* full = l->GetLaplacian(true);
    // Has to be read before the lower form is requested: both calls return the same pointer, and
    // the second overwrites the count.
    const auto fullNonZeros = full->nonZeros();
    auto* lower = l->GetLaplacian(false);
    EXPECT_EQ(full, lower);
    EXPECT_LT(lower->nonZeros(), fullNonZeros);
    const vtkMTimeType afterLower = l->GetMTime();
    l->GetLaplacian(false);
    EXPECT_EQ(l->GetMTime(), afterLower); // no recomputation, arrays untouched

    // Moving a point of the input is a modification: the copy follows.
    strip->GetPoints()->SetPoint(0, -1.0, -1.0, 0.0);
    // SetPoint alone does not advance the modification time of the points, so without this call
    // the next SetSurface would see an unchanged input.
    strip->GetPoints()->Modified();
    l->SetSurface(strip);
    EXPECT_GT(l->GetSurfaceTime(), surfaceTime);
    double p[3];
    l->GetPoint(0, p);
    EXPECT_EQ(p[0], -1.0);

    // Same points, new connectivity: only the new edges carry weights.
    const std::vector<std::array<double, 3>> quad = {{0, 0, 0}, {1, 0, 0}, {1.3, 1.1, 0}, {0, 1, 0}};
    // Surface a splits the quad along 0-2, surface b along 1-3. The corner at (1.3, 1.1) matters:
    // in a unit square the angles opposite the diagonal are right angles, so its weight would be 0
    // and the checks for a nonzero entry would fail.
    auto a = MakeSurface(quad, {{0, 1, 2}, {0, 2, 3}});
    auto b = MakeSurface(quad, {{0, 1, 3}, {1, 2, 3}});
    l->SetSurface(a);
    EXPECT_NE(l->GetLaplacian(true)->coeff(0, 2), 0.0);
    l->SetSurface(b);
    const auto& L = *l->GetLaplacian(true);
    EXPECT_EQ(L.coeff(0, 2), 0.0);
    EXPECT_NE(L.coeff(1, 3), 0.0);
    // With the diagonal 1-3, point 0 keeps only points 1 and 3 as neighbours.
    EXPECT_EQ(l->GetNeighbourWeights()->GetNumberOfNeighbours(0), 2);
}

// Without triangles everything must still be defined: the matrix is the shift alone, the mean edge
// length is 0 rather than 0/0, and the arrays exist with no tuples.
TEST(LaplacianPolyData, SurfaceWithoutPolygons)
{
    auto surface = MakeSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    const vtkIdType line[2] = {0, 1};
    lines->InsertNextCell(2, line);
    surface->SetLines(lines);
    auto l = vtkSmartPointer<vtkLaplacianPolyData>::New();
    l->SetSurface(surface);
    EXPECT_EQ(l->GetNumberOfTriangles(), 0);
    EXPECT_EQ(l->GetNumberOfLines(), 0); // lines are dropped
    const Eigen::MatrixXd dense = Eigen::MatrixXd(*l->GetLaplacian(false));
    // isApprox compares relative to the size of the matrices, so entries as small as 1e-10 are
    // really tested.
    EXPECT_TRUE(dense.isApprox(1e-10 * Eigen::MatrixXd::Identity(3, 3)));
    EXPECT_EQ(l->GetMeanEdgeLength(), 0.0);
    EXPECT_EQ(CellArray(l, CotWeightsArrayName)->GetNumberOfTuples(), 0);
}

} // namespace

// A large surface of quads (not planar, so each has a diagonal to choose), pentagons and
// triangles is triangulated in pieces on the threads: its triangles are those of one triangle
// filter over the whole surface, in the same order, on any number of threads.
TEST(LaplacianPolyData, PolygonsTriangulatedInPiecesAsByOneFilter)
{
    const int g = 200;
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (int r = 0; r <= g; ++r) {
        for (int c = 0; c <= g; ++c) {
            points->InsertNextPoint(c + 0.3 * std::sin(7.0 * r + c), r + 0.3 * std::cos(3.0 * c - r), std::sin(r * c));
        }
    }
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    // Row-major point id; a row has g + 1 = 201 points, so id(1, 0) is 201.
    const auto id = [g](int r, int c) { return vtkIdType(r * (g + 1) + c); };
    for (int r = 0; r < g; ++r) {
        for (int c = 0; c < g; ++c) {
            if ((r + c) % 11 == 0) {
                polys->InsertNextCell({id(r, c), id(r, c + 1), id(r + 1, c + 1)});
                polys->InsertNextCell({id(r, c), id(r + 1, c + 1), id(r + 1, c)});
            } else if ((r * c) % 13 == 5 && c + 2 <= g) {
                // The pentagon also takes a point of the next cell, so cells may overlap; only the
                // triangulation matters here. The bound on c keeps id(r, c + 2) in its row: at c =
                // 199 it would be the first point of the next row.
                polys->InsertNextCell({id(r, c), id(r, c + 1), id(r, c + 2), id(r + 1, c + 1), id(r + 1, c)});
            } else {
                polys->InsertNextCell({id(r, c), id(r, c + 1), id(r + 1, c + 1), id(r + 1, c)});
            }
        }
    }
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    surface->SetPoints(points);
    surface->SetPolys(polys);
    auto filter = vtkSmartPointer<vtkTriangleFilter>::New();
    filter->SetInputData(surface);
    filter->Update();
    // The reference is a flat list, three ids per triangle in filter order, so the comparison
    // below also covers the order of triangles and of their corners.
    std::vector<vtkIdType> expected;
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    vtkCellArray* triangles = filter->GetOutput()->GetPolys();
    for (triangles->InitTraversal(); triangles->GetNextCell(count, ids);) {
        expected.insert(expected.end(), ids, ids + count);
    }
    // Two triangles for each of the 40000 grid cells make 240000 ids, well above the 98304 asked
    // for. It comes before the thread count is changed, so an early return here leaves that
    // setting alone.
    ASSERT_GT(expected.size(), 3u * 2 * 16384);
    const int saved = omp_get_max_threads();
    for (int threads : {1, 2, 5, 8}) {
        omp_set_num_threads(threads);
        // A new object for each thread count, because a reused one would keep its copy of the
        // unchanged surface and triangulate nothing.
        auto laplacian = vtkSmartPointer<vtkLaplacianPolyData>::New();
        laplacian->SetSurface(surface);
        EXPECT_EQ(laplacian->GetTriangleIds(), expected) << threads << " threads";
    }
    omp_set_num_threads(saved);
}

// The cotangent data and the Laplacian of a large surface are computed side by side on the
// threads: every array, weight and entry is the one-thread value bit for bit, on a closed piece
// and on a piece with boundary (the heat and spectral distances read them all).
TEST(LaplacianPolyData, LargeSurfaceDataAlikeOnAnyNumberOfThreads)
{
    // The open piece: 6300 quads become 12600 triangles, joined to the 46080 of the closed
    // icosphere.
    auto plane = vtkSmartPointer<vtkPlaneSource>::New();
    plane->SetResolution(90, 70);
    auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
    triangles->SetInputConnection(plane->GetOutputPort());
    triangles->Update();
    vtkSmartPointer<vtkPolyData> surface =
        morva::testing::JoinedSurfaces({morva::testing::MakeIcosphere(48), triangles->GetOutput()});
    ASSERT_GT(surface->GetNumberOfPolys(), 2 * 16384);
    const auto values = [](vtkDataArray* a) {
        const auto* first = static_cast<const double*>(a->GetVoidPointer(0));
        return std::vector<double>(first, first + a->GetNumberOfValues());
    };
    // Holds copies of all results, since the Laplacian object they come from is destroyed when
    // compute returns.
    struct Computed
    {
        std::vector<std::vector<double>> Arrays;
        std::vector<int> Boundary;
        std::vector<vtkIdType> Offsets, Ids;
        std::vector<double> Weights;
        std::vector<int> Outer, Inner;
        std::vector<double> Entries;
    };
    const auto compute = [&](int threads, bool full) {
        omp_set_num_threads(threads);
        auto l = vtkSmartPointer<vtkLaplacianPolyData>::New();
        l->SetSurface(surface);
        const auto& m = *l->GetLaplacian(full);
        Computed c;
        for (const char* name : {EdgeNormalsArrayName, WeightedEdgesArrayName, CotWeightsArrayName})
            c.Arrays.push_back(values(CellArray(l, name)));
        c.Arrays.push_back(values(Areas(l)));
        for (vtkIdType i = 0; i < l->GetNumberOfPoints(); ++i)
            c.Boundary.push_back(Boundary(l)->GetValue(i));
        const auto* w = l->GetNeighbourWeights();
        c.Offsets = w->Offsets;
        c.Ids = w->Ids;
        c.Weights = w->Weights;
        // In compressed column storage the outer array has one entry more than there are columns,
        // its last being the number of nonzeros; the inner indices and values have one entry per
        // nonzero.
        c.Outer.assign(m.outerIndexPtr(), m.outerIndexPtr() + m.outerSize() + 1);
        c.Inner.assign(m.innerIndexPtr(), m.innerIndexPtr() + m.nonZeros());
        c.Entries.assign(m.valuePtr(), m.valuePtr() + m.nonZeros());
        return c;
    };
    const int saved = omp_get_max_threads();
    for (bool full : {false, true}) {
        const Computed one = compute(1, full);
        // The rim of the 90 by 70 grid has 2 * (90 + 70) = 320 points, so this confirms that the
        // open piece is really part of the comparison.
        EXPECT_GT(std::count(one.Boundary.begin(), one.Boundary.end(), 1), 300);
        for (int threads : {3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + (full ? " threads, full" : " threads, lower"));
            const Computed many = compute(threads, full);
            // Plain equality without a tolerance: a sum added up in another order on more threads
            // could already fail.
            EXPECT_TRUE(many.Arrays == one.Arrays);
            EXPECT_TRUE(many.Boundary == one.Boundary);
            EXPECT_TRUE(many.Offsets == one.Offsets && many.Ids == one.Ids && many.Weights == one.Weights);
            EXPECT_TRUE(many.Outer == one.Outer && many.Inner == one.Inner && many.Entries == one.Entries);
        }
    }
    // The setting outlives the test, so it is restored for those that run later. The checks inside
    // the loops are EXPECTs, which do not return early and skip this line.
    omp_set_num_threads(saved);
}
