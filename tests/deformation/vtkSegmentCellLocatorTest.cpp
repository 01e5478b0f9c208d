// The segment locator keeps every cell that a segment meets, on a surface with many cells, for
// segments through vertices, along the axes, from outside and of no length.
#include "deformation/vtkSegmentCellLocator.h"

#include <gtest/gtest.h>

#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Point = std::array<double, 3>;

// The cells that VTK's own intersection of the segment with each cell reports.
std::set<vtkIdType> cellsMet(vtkPolyData* surface, const Point& a, const Point& b)
{
    std::set<vtkIdType> met;
    auto cell = vtkSmartPointer<vtkGenericCell>::New();
    for (vtkIdType c = 0; c < surface->GetNumberOfCells(); ++c) {
        surface->GetCell(c, cell);
        double t, x[3], pcoords[3];
        int sub;
        if (cell->IntersectWithLine(a.data(), b.data(), 0.0, t, x, pcoords, sub))
            met.insert(c);
    }
    return met;
}

TEST(vtkSegmentCellLocator, KeepsEveryCellTheSegmentMeetsOnce)
{
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetThetaResolution(40);
    sphere->SetPhiResolution(30);
    sphere->Update();
    vtkPolyData* surface = sphere->GetOutput();
    auto locator = vtkSmartPointer<vtkSegmentCellLocator>::New();
    locator->SetDataSet(surface);
    locator->BuildLocator();

    Point vertex;
    surface->GetPoint(7, vertex.data());
    struct Case
    {
        std::string what;
        Point a, b;
    };
    std::vector<Case> cases = {
        {"along an axis through the poles", {0, 0, -2}, {0, 0, 2}},
        {"along an axis, off centre", {0.1, -2, 0.2}, {0.1, 2, 0.2}},
        {"from the centre through a vertex", {0, 0, 0}, {2 * vertex[0], 2 * vertex[1], 2 * vertex[2]}},
        {"ending on a vertex", {0, 0, 0}, vertex},
        {"of no length, on a vertex", vertex, vertex},
        {"outside", {2, 2, 2}, {3, 2, 2}},
        {"grazing the top", {-1, 0, 0.5}, {1, 0, 0.5}},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-1.5, 1.5);
    for (int k = 0; k < 40; ++k)
        cases.push_back({"random " + std::to_string(k),
                         {coordinate(random), coordinate(random), coordinate(random)},
                         {coordinate(random), coordinate(random), coordinate(random)}});

    auto found = vtkSmartPointer<vtkIdList>::New();
    for (const Case& c : cases) {
        locator->FindCellsAlongLine(c.a.data(), c.b.data(), 0.0, found);
        const std::set<vtkIdType> kept(found->GetPointer(0), found->GetPointer(0) + found->GetNumberOfIds());
        EXPECT_EQ(kept.size(), static_cast<std::size_t>(found->GetNumberOfIds())) << c.what << ": a cell twice";
        for (vtkIdType met : cellsMet(surface, c.a, c.b))
            EXPECT_EQ(kept.count(met), 1u) << c.what << ": cell " << met << " lost";
        // Through a pole the segment meets the boxes of all the cells around it.
        EXPECT_LT(kept.size(), static_cast<std::size_t>(surface->GetNumberOfCells() / 10))
            << c.what << ": the walk keeps what it does not meet";
    }
}

} // namespace
