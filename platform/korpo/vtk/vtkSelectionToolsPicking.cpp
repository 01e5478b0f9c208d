// The selection tools' helpers for picking in a view: pixel-hit counts, highlighted landmark
// groups, view rays and where they meet a cell.
#include "korpo/vtkSelectionTools.h"

#include <cmath>
#include <limits>

#include <vtkBitArray.h>
#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkIntArray.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkRenderer.h>

namespace morva {
namespace korpo {

namespace {

template <class Array>
Array* obtainNamed(vtkFieldData* data, const char* name, vtkIdType size, bool reset)
{
    Array* array = Array::SafeDownCast(data->GetAbstractArray(name));
    // An array of another type or size under the name cannot be indexed by point or cell: replace it.
    if (!array || array->GetNumberOfTuples() != size) {
        auto made = vtkSmartPointer<Array>::New();
        made->SetName(name);
        made->SetNumberOfTuples(size);
        made->Fill(0);
        data->RemoveArray(name);
        data->AddArray(made);
        return made;
    }
    if (reset) {
        array->Fill(0);
        array->Modified();
    }
    return array;
}

bool validCell(vtkPointSet* data, vtkIdType cellId)
{
    return data && cellId >= 0 && cellId < data->GetNumberOfCells();
}

} // namespace

const char* const vtkSelectionTools::hitPixelCountName = "hit_pixel_count";
const char* const vtkSelectionTools::highlightedGroupsName = "selected_groups_of_points";

vtkIntArray* vtkSelectionTools::ObtainCellPixelHitArray(vtkPointSet* data, bool reset)
{
    return data ? obtainNamed<vtkIntArray>(data->GetCellData(), hitPixelCountName, data->GetNumberOfCells(), reset)
                : nullptr;
}

vtkBitArray* vtkSelectionTools::ObtainArrayHighlightedGroupOfPoints(vtkPointSet* data, bool reset)
{
    return data
               ? obtainNamed<vtkBitArray>(data->GetPointData(), highlightedGroupsName, data->GetNumberOfPoints(), reset)
               : nullptr;
}

vtkIdType vtkSelectionTools::FindClosestCellPointToPoint(vtkPointSet* data, vtkIdType cellId, const double point[3])
{
    if (!validCell(data, cellId))
        return -1;
    vtkCell* cell = data->GetCell(cellId);
    vtkIdType best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (vtkIdType i = 0; i < cell->GetNumberOfPoints(); ++i) {
        const vtkIdType id = cell->GetPointId(i);
        double p[3];
        data->GetPoint(id, p);
        const double d = vtkMath::Distance2BetweenPoints(p, point);
        if (d < bestDistance) {
            bestDistance = d;
            best = id;
        }
    }
    return best;
}

bool vtkSelectionTools::ComputePointInScreenRay(double x, double y, bool parallelProjection, vtkRenderer* renderer,
                                                double p0[3], double p1[3])
{
    if (!renderer || !renderer->GetActiveCamera())
        return false;
    // Display depth 0 is the near clipping plane, 1 the far one: the two ends of the ray under the
    // pixel, for a perspective camera as for a parallel one (whose rays are then parallel).
    (void)parallelProjection;
    double* ends[2] = {p0, p1};
    for (int k = 0; k < 2; ++k) {
        renderer->SetDisplayPoint(x, y, k);
        renderer->DisplayToWorld();
        double world[4];
        renderer->GetWorldPoint(world);
        if (!std::isfinite(world[3]) || std::abs(world[3]) < 1e-300)
            return false;
        for (int c = 0; c < 3; ++c)
            ends[k][c] = world[c] / world[3];
    }
    return vtkMath::Distance2BetweenPoints(p0, p1) > 0;
}

bool vtkSelectionTools::ComputeCellRayIntersection(vtkPointSet* data, vtkIdType cellId, const double p0[3],
                                                   const double p1[3], double out[3])
{
    if (!validCell(data, cellId))
        return false;
    vtkCell* cell = data->GetCell(cellId);
    double a[3] = {p0[0], p0[1], p0[2]}, b[3] = {p1[0], p1[1], p1[2]};
    // The pixel's ray may graze the cell's border: a tolerance of a thousandth of the cell's size.
    const double tolerance = 1e-3 * std::sqrt(cell->GetLength2());
    double t = 0, pcoords[3], x[3];
    int subId = 0;
    if (!cell->IntersectWithLine(a, b, tolerance, t, x, pcoords, subId))
        return false;
    for (int c = 0; c < 3; ++c)
        out[c] = x[c];
    return true;
}

} // namespace korpo
} // namespace morva
