#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <boost/container/vector.hpp>
#include <vtkPointSetAlgorithm.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>

#include "korpo/vtkOBBNodeWNeighbors.h"

class vtkBitArray;
class vtkIdList;
class vtkIntArray;
class vtkRenderer;
class vtkUnstructuredGrid;
class vtkPoints;
class vtkPointSet;
class vtkPolyData;

namespace morva {
namespace korpo {

// Selection on VTK data sets. Selections are bit arrays named "selected_primitives" in the
// point data and the cell data of a data set. As an algorithm, the tool marks the points of
// its input that a selection shape holds (output: the input, shallow-copied, sharing the
// arrays); the static functions split meshes and boxes.
class vtkSelectionTools : public vtkPointSetAlgorithm
{
public:
    static vtkSelectionTools* New();
    vtkTypeMacro(vtkSelectionTools, vtkPointSetAlgorithm);

    // The point (cell) selection array of a data set, created with one 0 per point (cell)
    // when missing; `reset` first sets every value to 0.
    static vtkBitArray* ObtainSelectionArrayPoints(vtkPointSet* data, bool reset);
    static vtkBitArray* ObtainSelectionArrayCells(vtkPointSet* data, bool reset);

    // On the next update, mark the input's points inside the oriented box corner + s*a0 +
    // t*a1 + u*a2 (s, t, u in [0, 1]).
    void UseSelectByOrientedBox(const double corner[3], const double axes[3][3]);
    void UseSelectByOrientedBox(const vtkOBBNodeWNeighbors& box);

    // 1: a selection adds to the marks already set; 0 (default): the update first clears them.
    vtkSetMacro(AppendSelection, int);
    vtkGetMacro(AppendSelection, int);

    using Request = std::pair<vtkSmartPointer<vtkIntArray>, int>;
    using Leaf =
        std::pair<std::shared_ptr<vtkOBBNodeWNeighbors>, boost::container::vector<vtkSmartPointer<vtkIntArray>>>;
    // Splits the root box in halves along its longest axis, recursively, until the ids of every
    // request (point indices into `points`) that fall in a box number at most the request's
    // limit. A point counts in a box when it lies in the box enlarged by `overlap` (a fraction
    // of the box's size along each split axis), so neighbouring leaves share the points near
    // their common face. Returns the leaves, each with, per request in order, the ids it holds;
    // every leaf's Neighbors lists the leaves touching each of its faces. A box that cannot be
    // split further (coincident points) stays a leaf over its limit. The leaves of one split
    // live as long as any of the returned leaf pointers; the neighbour pointers do not own
    // (adjacent leaves would otherwise keep each other alive forever): keep a leaf pointer
    // while using its neighbours.
    static boost::container::vector<Leaf> SplitOBBRecursivelyByPoints(std::shared_ptr<vtkOBBNodeWNeighbors> root,
                                                                      vtkPoints* points,
                                                                      const std::vector<Request>& requests,
                                                                      double overlap);

    // Cuts a surface along a closed ring of its points (`ring` lists point indices of `piece`
    // in ring order, or in any order when each ring point has exactly two ring neighbours along
    // the surface's edges: a boundary kept as a node set). The halves carry "vtkOriginalPointIds" and "vtkOriginalCellIds" into
    // `piece`; with `cap`, each half is closed by a fan of triangles around the ring's centroid
    // (the centroid and the fan have original id -1). The first half is null when the ring
    // is not a closed chain of edges shared by two cells each, or does not split the surface.
    static std::pair<vtkSmartPointer<vtkPolyData>, vtkSmartPointer<vtkPolyData>>
    SplitMeshByVertexRing(vtkPolyData* piece, vtkIdList* ring, bool cap);

    // Leaves one unit normal per cell in the cell data's normals ("Normals"), computed from the
    // cells' points (Newell's method, so any planar polygon); cells without an area get (0, 0, 0).
    static void computeNormalizedNormalsInPlace(vtkSmartPointer<vtkPolyData> surface);

    // --- picking in a view
    static const char* const hitPixelCountName;     // "hit_pixel_count", in cell data
    static const char* const highlightedGroupsName; // "selected_groups_of_points", in point data
    static const char* const originalCellIdsName;   // "vtkOriginalCellIds"
    // The integer cell array "hit_pixel_count" (one 0 per cell when made); `reset` zeroes it.
    static vtkIntArray* ObtainCellPixelHitArray(vtkPointSet* data, bool reset);
    // The point bit array of highlighted landmark groups; `reset` clears it.
    static vtkBitArray* ObtainArrayHighlightedGroupOfPoints(vtkPointSet* data, bool reset);
    // The point of the cell nearest to `point`; -1 for a cell id outside the data set.
    static vtkIdType FindClosestCellPointToPoint(vtkPointSet* data, vtkIdType cellId, const double point[3]);
    // Two world points on the view ray through display position (x, y): p0 on the near
    // clipping plane, p1 on the far one. False when the renderer cannot make a ray.
    static bool ComputePointInScreenRay(double x, double y, bool parallelProjection, vtkRenderer* renderer,
                                        double p0[3], double p1[3]);
    // Where the segment p0-p1 meets the cell; false when it misses or the id is outside.
    static bool ComputeCellRayIntersection(vtkPointSet* data, vtkIdType cellId, const double p0[3], const double p1[3],
                                           double out[3]);

    // --- region selection and derived selections
    // Forgets the region, the target, the deselect switch and the extraction.
    void Reset();
    // The half space the normal points to (the plane included).
    void UseSelectByPlane(const double point[3], const double normal[3]);
    // Bits of SELECTION_TARGET: 1 marks the input's points in the region, 2 or 4 its cells whose
    // points all lie in it; other marks stay. 0 keeps the plain point marking above.
    vtkSetMacro(SelectionTarget, int);
    vtkGetMacro(SelectionTarget, int);
    // Region primitives get 0 instead of 1.
    vtkSetMacro(Deselect, bool);
    vtkGetMacro(Deselect, bool);
    // On update, GetExtractedCells is the input without its selected cells (cell
    // "selected_primitives" 1), over the input's points; with KeepOriginalCellIds its cell data
    // holds "vtkOriginalCellIds" (the input's cell of each cell).
    vtkSetMacro(ExtractUnselectedCells, bool);
    vtkSetMacro(KeepOriginalCellIds, bool);
    vtkUnstructuredGrid* GetExtractedCells() const { return ExtractedCells; }
    // Marks the cells whose points are all selected.
    static void SelectCellsByPoints(vtkSmartPointer<vtkPointSet> data);
    // Marks (deselect: unmarks) the points of the selected cells.
    static void SelectPointsByCells(vtkSmartPointer<vtkPointSet> data, bool deselect);
    // Groups of points lying together: cubes of relativeDistance times the diagonal of the
    // points' bounds, touching occupied cubes joined; groups smaller than minimumSize join the
    // nearest larger group. Linear in the number of points.
    static std::vector<vtkSmartPointer<vtkPoints>> CreateSpatialClusters(vtkPoints* points, double relativeDistance,
                                                                         int minimumSize);

protected:
    vtkSelectionTools();
    ~vtkSelectionTools() override;
    int RequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;

private:
    vtkSelectionTools(const vtkSelectionTools&) = delete;
    void operator=(const vtkSelectionTools&) = delete;

    bool inRegion(const double p[3]) const;
    void selectRegion(vtkPointSet* input);
    void extractUnselected(vtkPointSet* input);
    int requestRegionData(vtkPointSet* input, vtkPointSet* output);

    int AppendSelection = 0;
    bool BoxSelection = false;
    vtkOBBNodeWNeighbors Box;
    bool PlaneSelection = false;
    double PlanePoint[3] = {0, 0, 0};
    double PlaneNormal[3] = {0, 0, 1};
    int SelectionTarget = 0;
    bool Deselect = false;
    bool ExtractUnselectedCells = false;
    bool KeepOriginalCellIds = false;
    vtkSmartPointer<vtkUnstructuredGrid> ExtractedCells;
};

} // namespace korpo
} // namespace morva
