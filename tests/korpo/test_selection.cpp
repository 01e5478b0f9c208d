/*
 * Checks the selection tools on small generated meshes: marking the points inside an oriented box,
 * halving a box until its point lists fit their limits, and cutting a closed surface along a ring
 * of vertices. The expected counts follow from the geometry built here, so a changed lattice, box
 * or ring means working them out again. The ring test takes its surface from cube(), looks up ring
 * points in the map that cube() fills, and judges the pieces with closedAndOriented().
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include "korpo/vtkSelectionTools.h"

using namespace morva::korpo;

namespace {

// Unit cube surface, each face split into 2 x 2 quads, outward normals; `at` gives the point
// index of the lattice point (i, j, k), i, j, k in 0..2.
vtkSmartPointer<vtkPolyData> cube(std::map<std::array<int, 3>, vtkIdType>& at)
{
    vtkNew<vtkPoints> pts;
    vtkNew<vtkCellArray> polys;
    // Creates a lattice point on first use and returns the stored index afterwards, so quads on
    // adjoining faces share points. With duplicated points along the cube's edges,
    // closedAndOriented() would find edges without a partner.
    auto id = [&](int i, int j, int k) {
        const std::array<int, 3> key{{i, j, k}};
        auto it = at.find(key);
        if (it != at.end())
            return it->second;
        return at[key] = pts->InsertNextPoint(i / 2.0, j / 2.0, k / 2.0);
    };
    for (int axis = 0; axis < 3; ++axis) {
        // The axes (axis, a, b) stay in cyclic order, so a quad walked first along a and then
        // along b has its normal towards +axis.
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        for (int side : {0, 2})
            for (int u = 0; u < 2; ++u)
                for (int v = 0; v < 2; ++v) {
                    vtkIdType q[4];
                    const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                    for (int c = 0; c < 4; ++c) {
                        int idx[3];
                        idx[axis] = side;
                        idx[a] = u + du[c];
                        idx[b] = v + dv[c];
                        q[c] = id(idx[0], idx[1], idx[2]);
                    }
                    // On the low side the outward normal is -axis; swapping two opposite corners
                    // reverses the winding and keeps the first corner.
                    if (side == 0)
                        std::swap(q[1], q[3]);
                    polys->InsertNextCell(4, q);
                }
    }
    auto pd = vtkSmartPointer<vtkPolyData>::New();
    pd->SetPoints(pts);
    pd->SetPolys(polys);
    return pd;
}

// Every edge used exactly twice, in opposite directions: closed and consistently oriented.
bool closedAndOriented(vtkPolyData* pd)
{
    // Counts directed edges: a quad 0 1 2 3 adds 0-1, 1-2, 2-3 and 3-0. A count of 2 means two
    // cells run the same way along an edge, and a missing reverse means a border. A mesh without
    // cells passes.
    std::map<std::pair<vtkIdType, vtkIdType>, int> directed;
    vtkNew<vtkIdList> pts;
    for (vtkIdType c = 0; c < pd->GetNumberOfCells(); ++c) {
        pd->GetCellPoints(c, pts);
        const vtkIdType n = pts->GetNumberOfIds();
        for (vtkIdType e = 0; e < n; ++e)
            ++directed[{pts->GetId(e), pts->GetId((e + 1) % n)}];
    }
    for (const auto& d : directed)
        if (d.second != 1 || directed.count({d.first.second, d.first.first}) != 1)
            return false;
    return true;
}

} // namespace

// Follows one selection array through creation, marking, appending and clearing. The pointer sel
// is fetched once and read after each update, so the tool must mark the grid's own array and not a
// replacement.
TEST(KorpoSelection, SelectionArraysAndOrientedBox)
{
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> pts;
    // The inner loop runs over j, so point (i, j) has index i * 10 + j.
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            pts->InsertNextPoint(i, j, 0);
    grid->SetPoints(pts);
    vtkBitArray* sel = vtkSelectionTools::ObtainSelectionArrayPoints(grid, false);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->GetNumberOfTuples(), 100);
    EXPECT_EQ(vtkSelectionTools::ObtainSelectionArrayPoints(grid, false), sel);

    vtkNew<vtkSelectionTools> tool;
    tool->AddInputData(grid);
    // a box turned by 45 degrees about z, holding the points with x + y <= 4 and |x - y| <= 2
    const double corner[3] = {1, -1, -1};
    // A point is corner + s * axes[0] + t * axes[1] with s and t in 0..1, which gives x + y = 4t
    // and x - y = 2 - 4s. The point (2, 2) has t = 1, so points on the box's faces count as
    // inside.
    const double axes[3][3] = {{-2, 2, 0}, {2, 2, 0}, {0, 0, 2}};
    tool->UseSelectByOrientedBox(corner, axes);
    tool->Update();
    int marked = 0;
    for (vtkIdType i = 0; i < 100; ++i)
        marked += sel->GetValue(i);
    EXPECT_EQ(sel->GetValue(0), 1);          // (0, 0)
    EXPECT_EQ(sel->GetValue(2 * 10 + 2), 1); // (2, 2)
    EXPECT_EQ(sel->GetValue(3 * 10 + 3), 0); // (3, 3)
    EXPECT_EQ(sel->GetValue(3 * 10 + 0), 0); // (3, 0): |x - y| = 3
    // Marked points by x + y = 0, 1, 2, 3, 4. Sum 3 has only (1, 2) and (2, 1), and sum 4 loses
    // (0, 4) and (4, 0), because |x - y| may not exceed 2.
    EXPECT_EQ(marked, 1 + 2 + 3 + 2 + 3);

    // appending keeps earlier marks; otherwise an update starts from a clear selection
    const double far[3] = {8.5, 8.5, -1};
    const double small[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    tool->SetAppendSelection(1);
    tool->UseSelectByOrientedBox(far, small);
    tool->Update();
    EXPECT_EQ(sel->GetValue(0), 1);
    EXPECT_EQ(sel->GetValue(99), 1);
    tool->SetAppendSelection(0);
    // The box is unchanged, so the tool is marked as modified to make Update() run it again.
    tool->Modified();
    tool->Update();
    EXPECT_EQ(sel->GetValue(0), 0);
    EXPECT_EQ(sel->GetValue(99), 1);
    // Passing true clears the marks in the existing array, as sel shows without being fetched
    // again.
    vtkSelectionTools::ObtainSelectionArrayPoints(grid, true);
    EXPECT_EQ(sel->GetValue(99), 0);
}

TEST(KorpoSelection, BoxSplitRespectsLimitsAndLinksNeighbours)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    vtkNew<vtkPoints> pts;
    // cps holds every second point and is the list that forces splits; all has a limit of INT_MAX
    // and is only carried along, to show where the points go.
    vtkNew<vtkIntArray> cps, all;
    for (int i = 0; i < 2000; ++i) {
        pts->InsertNextPoint(4 * u(rng), 2 * u(rng), u(rng));
        all->InsertNextValue(i);
        if (i % 2 == 0)
            cps->InsertNextValue(i);
    }
    auto root = std::make_shared<vtkOBBNodeWNeighbors>();
    root->Axes[0][0] = 4;
    root->Axes[1][1] = 2;
    root->Axes[2][2] = 1;
    for (double overlap : {0.0, 0.1}) {
        SCOPED_TRACE(overlap);
        auto leaves = vtkSelectionTools::SplitOBBRecursivelyByPoints(root, pts,
                                                                     {{cps.Get(), 120}, {all.Get(), INT_MAX}}, overlap);
        // 1000 control points at no more than 120 a leaf need at least 9 leaves, since 8 hold only
        // 960.
        ASSERT_GT(leaves.size(), 8u);
        std::size_t total = 0;
        for (const auto& leaf : leaves) {
            ASSERT_EQ(leaf.second.size(), 2u);
            EXPECT_LE(leaf.second[0]->GetNumberOfTuples(), 120);
            total += std::size_t(leaf.second[1]->GetNumberOfTuples());
            // a leaf's neighbour lists it back across the opposite face
            for (int f = 0; f < 6; ++f)
                for (const auto& nb : leaf.first->Neighbors[std::size_t(f)]) {
                    // Opposite faces are numbered in pairs 0/1, 2/3 and 4/5, so flipping the
                    // lowest bit gives the face on the other side.
                    const auto& back = nb->Neighbors[std::size_t(f ^ 1)];
                    EXPECT_NE(std::find(back.begin(), back.end(), leaf.first), back.end());
                }
        }
        if (overlap == 0.0)
            EXPECT_EQ(total, 2000u); // a partition
        else
            EXPECT_GT(total, 2000u); // points near faces belong to both sides
    }
    // the leaves are freed with the last leaf pointer, neighbours or not
    std::weak_ptr<vtkOBBNodeWNeighbors> watched;
    {
        auto leaves = vtkSelectionTools::SplitOBBRecursivelyByPoints(root, pts, {{cps.Get(), 120}}, 0.0);
        const auto& lists = leaves[0].first->Neighbors;
        // Without a neighbour link the expiry check below would prove nothing: it is there to
        // catch leaves that keep each other alive through their lists.
        ASSERT_TRUE(std::any_of(lists.begin(), lists.end(), [](const auto& l) { return !l.empty(); }));
        watched = leaves[0].first;
    }
    EXPECT_TRUE(watched.expired());
    // under the limit the root comes back whole, with no neighbours
    auto one = vtkSelectionTools::SplitOBBRecursivelyByPoints(root, pts, {{cps.Get(), 5000}}, 0.1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first->Axes[0][0], 4.0);
    EXPECT_EQ(one[0].second[0]->GetNumberOfTuples(), 1000);
    double corners[4][3];
    one[0].first->GetFaceCorners(0, corners); // far side of axis 0: C + a0 + a2 first
    EXPECT_EQ(corners[0][0], 4.0);
    EXPECT_EQ(corners[0][2], 1.0);
}

TEST(KorpoSelection, RingSplitsAClosedSurfaceIntoClosedHalves)
{
    std::map<std::array<int, 3>, vtkIdType> at;
    auto pd = cube(at);
    ASSERT_TRUE(closedAndOriented(pd));
    // the ring around the cube's waist (z = 0.5)
    vtkNew<vtkIdList> ring;
    // The waist has eight points, listed so that neighbours share an edge. The map's [] would
    // insert index 0 for an unknown key, so (1, 1), which lies inside the cube, must stay out.
    for (auto ij : {std::array<int, 2>{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}})
        ring->InsertNextId(at[{ij[0], ij[1], 1}]);
    auto halves = vtkSelectionTools::SplitMeshByVertexRing(pd, ring, true);
    ASSERT_TRUE(halves.first && halves.second);
    // Each half keeps 4 quads of the top or bottom and 2 on each of the 4 sides, 12 in all; the
    // cap adds one cell for each of the 8 ring edges.
    EXPECT_EQ(halves.first->GetNumberOfCells(), 12 + 8);
    EXPECT_EQ(halves.second->GetNumberOfCells(), 12 + 8);
    EXPECT_TRUE(closedAndOriented(halves.first));
    EXPECT_TRUE(closedAndOriented(halves.second));
    auto* orig = vtkIdTypeArray::SafeDownCast(halves.first->GetPointData()->GetArray("vtkOriginalPointIds"));
    ASSERT_NE(orig, nullptr);
    EXPECT_EQ(orig->GetValue(orig->GetNumberOfTuples() - 1), -1); // the cap's centre

    // the same ring as a set of points in index order (a boundary stored as a node set)
    vtkNew<vtkIdList> unordered;
    std::vector<vtkIdType> sorted(ring->GetPointer(0), ring->GetPointer(0) + ring->GetNumberOfIds());
    // Index order is no chain: cube() numbers the waist points (0, 1), (0, 0), (0, 2) first, and
    // the last two share no edge.
    std::sort(sorted.begin(), sorted.end());
    for (vtkIdType p : sorted)
        unordered->InsertNextId(p);
    auto again = vtkSelectionTools::SplitMeshByVertexRing(pd, unordered, true);
    ASSERT_TRUE(again.first && again.second);
    EXPECT_EQ(again.first->GetNumberOfCells(), 12 + 8);
    EXPECT_TRUE(closedAndOriented(again.first));
    EXPECT_TRUE(closedAndOriented(again.second));

    auto open = vtkSelectionTools::SplitMeshByVertexRing(pd, ring, false);
    ASSERT_TRUE(open.first);
    EXPECT_EQ(open.first->GetNumberOfCells(), 12);

    // not a chain of edges: the first half is null
    vtkNew<vtkIdList> bad;
    // The four waist corners skip the midpoints between them, so no two consecutive points share a
    // mesh edge.
    for (auto p : {std::array<int, 3>{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}})
        bad->InsertNextId(at[p]);
    EXPECT_FALSE(vtkSelectionTools::SplitMeshByVertexRing(pd, bad, true).first);
}
