// The selection tools' region selection (oriented box or half space, by points or by cells),
// selections derived from others, the extraction of the unselected cells, and spatial clusters.
#include "korpo/vtkSelectionTools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include <vtkBitArray.h>
#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

namespace morva {
namespace korpo {

// Name of the cell array extractUnselected() can add to its grid: for each kept cell, its index in
// the input.
const char* const vtkSelectionTools::originalCellIdsName = "vtkOriginalCellIds";

// Drops the extracted grid too, so a caller that still needs it must hold its own smart pointer.
// The plane's and the box's values stay, but inRegion() does not read them while both flags are
// false.
void vtkSelectionTools::Reset()
{
    BoxSelection = false;
    PlaneSelection = false;
    SelectionTarget = 0;
    Deselect = false;
    ExtractUnselectedCells = false;
    KeepOriginalCellIds = false;
    ExtractedCells = nullptr;
    Modified();
}

void vtkSelectionTools::UseSelectByPlane(const double point[3], const double normal[3])
{
    for (int k = 0; k < 3; ++k) {
        PlanePoint[k] = point[k];
        PlaneNormal[k] = normal[k];
    }
    PlaneSelection = true;
    // inRegion() asks the box first, so a box left switched on would hide the plane.
    BoxSelection = false;
    Modified();
}

bool vtkSelectionTools::inRegion(const double p[3]) const
{
    if (BoxSelection)
        return Box.Contains(p);
    if (PlaneSelection) {
        // Only the sign of d counts, so the normal needs no unit length, and a point on the plane
        // is inside. With plane point (0, 0, 1) and normal (0, 0, 2), the point (5, 5, 3) gives 4
        // and is inside; the origin gives -2 and is outside.
        double d = 0;
        for (int k = 0; k < 3; ++k)
            d += (p[k] - PlanePoint[k]) * PlaneNormal[k];
        return d >= 0;
    }
    return false;
}

// Writes the marks of points and cells inside the region and leaves the others as they were, so
// successive regions add up and Deselect cuts a region out of earlier marks.
void vtkSelectionTools::selectRegion(vtkPointSet* input)
{
    const int value = Deselect ? 0 : 1;
    const vtkIdType nPoints = input->GetNumberOfPoints();
    // Points are tested once; cells are in the region when all their points are.
    std::vector<char> inside(static_cast<size_t>(nPoints), 0);
    double p[3];
    for (vtkIdType i = 0; i < nPoints; ++i) {
        input->GetPoint(i, p);
        inside[size_t(i)] = inRegion(p);
    }
    // SelectionTarget is a set of bits: 1 marks points, 2 or 4 marks cells, and 3 does both from
    // the same point test.
    if (SelectionTarget & 1) {
        vtkBitArray* sel = ObtainSelectionArrayPoints(input, false);
        for (vtkIdType i = 0; i < nPoints; ++i)
            if (inside[size_t(i)])
                sel->SetValue(i, value);
        sel->Modified();
    }
    if (SelectionTarget & (2 | 4)) {
        vtkBitArray* sel = ObtainSelectionArrayCells(input, false);
        auto ids = vtkSmartPointer<vtkIdList>::New();
        for (vtkIdType c = 0; c < input->GetNumberOfCells(); ++c) {
            input->GetCellPoints(c, ids);
            // A cell without points must start as false, or it would count as inside for lack of a
            // point outside.
            bool all = ids->GetNumberOfIds() > 0;
            for (vtkIdType k = 0; all && k < ids->GetNumberOfIds(); ++k) {
                const vtkIdType id = ids->GetId(k);
                all = id >= 0 && id < nPoints && inside[size_t(id)];
            }
            if (all)
                sel->SetValue(c, value);
        }
        sel->Modified();
    }
}

// Rebuilds ExtractedCells from the cells whose mark is not 1. With cells 1 and 3 of five selected,
// the new cells 0, 1, 2 come from 0, 2, 4, and those are the values in originalIds.
void vtkSelectionTools::extractUnselected(vtkPointSet* input)
{
    // This may add the selection array to the input's cell data, so it comes before
    // CopyAllocate(), which lays out the output arrays after those of the input.
    vtkBitArray* sel = ObtainSelectionArrayCells(input, false);
    ExtractedCells = vtkSmartPointer<vtkUnstructuredGrid>::New();
    // The points stay those of the input (same ids), so point arrays and point selections carry over.
    ExtractedCells->SetPoints(input->GetPoints());
    ExtractedCells->GetPointData()->PassData(input->GetPointData());
    vtkCellData* in = input->GetCellData();
    vtkCellData* out = ExtractedCells->GetCellData();
    out->CopyAllocate(in);
    auto originalIds = vtkSmartPointer<vtkIdTypeArray>::New();
    originalIds->SetName(originalCellIdsName);
    ExtractedCells->Allocate(input->GetNumberOfCells());
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < input->GetNumberOfCells(); ++c) {
        if (sel->GetValue(c) == 1)
            continue;
        input->GetCellPoints(c, ids);
        const vtkIdType made = ExtractedCells->InsertNextCell(input->GetCellType(c), ids);
        // Once a cell is skipped, made lags behind c; writing at made keeps the cell data aligned
        // with the new cells.
        out->CopyData(in, c, made);
        originalIds->InsertNextValue(c);
    }
    // An input that came from an extraction itself may carry ids into an earlier grid. They are
    // dropped first, so the result holds ids into this input or none.
    out->RemoveArray(originalCellIdsName);
    if (KeepOriginalCellIds)
        out->AddArray(originalIds);
}

// Marks are written before the extraction reads them, and the shallow copy comes last so that
// selection arrays just created on the input reach the output as well.
int vtkSelectionTools::requestRegionData(vtkPointSet* input, vtkPointSet* output)
{
    if (SelectionTarget != 0 && (BoxSelection || PlaneSelection))
        selectRegion(input);
    if (ExtractUnselectedCells)
        extractUnselected(input);
    output->ShallowCopy(input);
    return 1;
}

// Only adds marks: a cell marked earlier stays marked even if its nodes no longer all are.
void vtkSelectionTools::SelectCellsByPoints(vtkSmartPointer<vtkPointSet> data)
{
    if (!data)
        return;
    vtkBitArray* points = ObtainSelectionArrayPoints(data, false);
    vtkBitArray* cells = ObtainSelectionArrayCells(data, false);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    // A cell follows from the nodes when every one of its nodes is selected.
    for (vtkIdType c = 0; c < data->GetNumberOfCells(); ++c) {
        data->GetCellPoints(c, ids);
        bool all = ids->GetNumberOfIds() > 0;
        for (vtkIdType k = 0; all && k < ids->GetNumberOfIds(); ++k) {
            const vtkIdType id = ids->GetId(k);
            all = id >= 0 && id < points->GetNumberOfTuples() && points->GetValue(id) == 1;
        }
        if (all)
            cells->SetValue(c, 1);
    }
    cells->Modified();
}

// Sets the marks of the selected cells' nodes, or clears them with deselect, even for nodes shared
// with unselected cells. The cell marks themselves do not change.
void vtkSelectionTools::SelectPointsByCells(vtkSmartPointer<vtkPointSet> data, bool deselect)
{
    if (!data)
        return;
    vtkBitArray* points = ObtainSelectionArrayPoints(data, false);
    vtkBitArray* cells = ObtainSelectionArrayCells(data, false);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < data->GetNumberOfCells(); ++c) {
        if (cells->GetValue(c) != 1)
            continue;
        data->GetCellPoints(c, ids);
        for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
            const vtkIdType id = ids->GetId(k);
            if (id >= 0 && id < points->GetNumberOfTuples())
                points->SetValue(id, deselect ? 0 : 1);
        }
    }
    points->Modified();
}

namespace {

// Disjoint sets of point indices: a root is its own parent, and two points are in one set when
// find() gives the same root.
struct UnionFind
{
    std::vector<vtkIdType> parent;
    explicit UnionFind(vtkIdType n) : parent(size_t(n)) { std::iota(parent.begin(), parent.end(), 0); }
    vtkIdType find(vtkIdType i)
    {
        while (parent[size_t(i)] != i) {
            // Hooks the index to its grandparent, which shortens the path for later searches.
            parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
            i = parent[size_t(i)];
        }
        return i;
    }
    // Joining two members of one set points the root at itself, which changes nothing.
    void join(vtkIdType a, vtkIdType b) { parent[size_t(find(a))] = find(b); }
};

// Integer position of a cube, counted from the low corner of the bounds.
struct CellKey
{
    long long x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellKeyHash
{
    size_t operator()(const CellKey& k) const
    {
        return std::hash<long long>()(k.x * 73856093LL ^ k.y * 19349663LL ^ k.z * 83492791LL);
    }
};

} // namespace

std::vector<vtkSmartPointer<vtkPoints>>
vtkSelectionTools::CreateSpatialClusters(vtkPoints* points, double relativeDistance, int minimumSize)
{
    std::vector<vtkSmartPointer<vtkPoints>> clusters;
    const vtkIdType n = points ? points->GetNumberOfPoints() : 0;
    if (n == 0)
        return clusters;
    // A grid of cubes relativeDistance times the diagonal of the points' bounds; the points of
    // occupied cubes that touch (faces, edges or corners) form one cluster. Linear in the points,
    // so a selection may hold a whole model.
    double bounds[6];
    points->GetBounds(bounds);
    const double dx = bounds[1] - bounds[0], dy = bounds[3] - bounds[2], dz = bounds[5] - bounds[4];
    // The lower limit keeps the divisor above zero when all points coincide or relativeDistance is
    // 0.
    const double size = std::max(relativeDistance * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-12);
    std::unordered_map<CellKey, vtkIdType, CellKeyHash> grid; // cube -> its first point
    grid.reserve(size_t(n));
    UnionFind sets(n);
    for (vtkIdType i = 0; i < n; ++i) {
        const double* p = points->GetPoint(i);
        // With size 1 and the lowest x at 0, points at x = 0.2, 1.9 and 3.5 fall in cubes 0, 1 and
        // 3 along x: the first two cubes can touch, the third cannot touch either.
        const CellKey key{static_cast<long long>(std::floor((p[0] - bounds[0]) / size)),
                          static_cast<long long>(std::floor((p[1] - bounds[2]) / size)),
                          static_cast<long long>(std::floor((p[2] - bounds[4]) / size))};
        // emplace() keeps an existing entry, so later points of a cube are joined to its first
        // one.
        auto found = grid.emplace(key, i);
        if (!found.second)
            sets.join(i, found.first->second);
    }
    // Joining the first points of two cubes joins all their points. The 27 cubes tried include the
    // cube itself, which is harmless.
    for (const auto& entry : grid)
        for (long long ox = -1; ox <= 1; ++ox)
            for (long long oy = -1; oy <= 1; ++oy)
                for (long long oz = -1; oz <= 1; ++oz) {
                    auto other = grid.find(CellKey{entry.first.x + ox, entry.first.y + oy, entry.first.z + oz});
                    if (other != grid.end())
                        sets.join(entry.second, other->second);
                }
    std::unordered_map<vtkIdType, std::vector<vtkIdType>> members;
    for (vtkIdType i = 0; i < n; ++i)
        members[sets.find(i)].push_back(i);
    std::vector<std::vector<vtkIdType>> groups;
    for (auto& m : members)
        groups.push_back(std::move(m.second));
    // The hash map has no fixed order. Indices were pushed ascending, so front() is a group's
    // lowest, and sorting by it makes the result repeatable.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    // Groups smaller than minimumSize (stray points) join the nearest large group by centroid, so
    // no selected point is left out of every box.
    std::vector<std::array<double, 3>> centroids;
    std::vector<size_t> large;
    for (size_t g = 0; g < groups.size(); ++g) {
        std::array<double, 3> c{0, 0, 0};
        for (vtkIdType i : groups[g]) {
            const double* p = points->GetPoint(i);
            for (int k = 0; k < 3; ++k)
                c[k] += p[k] / double(groups[g].size());
        }
        centroids.push_back(c);
        if (int(groups[g].size()) >= minimumSize)
            large.push_back(g);
    }
    std::vector<std::vector<vtkIdType>> merged(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        // A group keeps its own slot unless it is small and a large one exists; if none reaches
        // minimumSize, the small groups are returned as they are.
        size_t target = g;
        if (int(groups[g].size()) < minimumSize && !large.empty()) {
            double best = 1e300;
            for (size_t l : large) {
                const double d = vtkMath::Distance2BetweenPoints(centroids[g].data(), centroids[l].data());
                // Centroids are those from before merging, so strays do not shift the target of
                // later ones; on a tie the earlier large group wins.
                if (d < best) {
                    best = d;
                    target = l;
                }
            }
        }
        merged[target].insert(merged[target].end(), groups[g].begin(), groups[g].end());
    }
    for (auto& group : merged) {
        // Slots of groups that were merged into another stay empty.
        if (group.empty())
            continue;
        auto cluster = vtkSmartPointer<vtkPoints>::New();
        // Keeps the input's precision; double coordinates would otherwise be rounded to the
        // default float.
        cluster->SetDataType(points->GetDataType());
        cluster->SetNumberOfPoints(vtkIdType(group.size()));
        for (size_t k = 0; k < group.size(); ++k)
            cluster->SetPoint(vtkIdType(k), points->GetPoint(group[k]));
        clusters.push_back(cluster);
    }
    return clusters;
}

} // namespace korpo
} // namespace morva
