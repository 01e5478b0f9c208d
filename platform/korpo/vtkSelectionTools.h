#ifndef MORVA_KORPO_VTKSELECTIONTOOLS_H
#define MORVA_KORPO_VTKSELECTIONTOOLS_H

#include <memory>
#include <utility>
#include <vector>

#include <boost/container/vector.hpp>
#include <vtkPointSetAlgorithm.h>
#include <vtkSmartPointer.h>

#include "korpo/vtkOBBNodeWNeighbors.h"

class vtkBitArray;
class vtkIdList;
class vtkIntArray;
class vtkPoints;
class vtkPointSet;
class vtkPolyData;

namespace morva {
namespace korpo {

// Selection on VTK data sets. Selections are bit arrays named "selected_primitives" in the
// point data and the cell data of a data set. As an algorithm, the tool marks the points of
// its input that a selection shape holds (output: the input, shallow-copied, sharing the
// arrays); the static functions split meshes and boxes.
class vtkSelectionTools : public vtkPointSetAlgorithm {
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
    using Leaf = std::pair<std::shared_ptr<vtkOBBNodeWNeighbors>, boost::container::vector<vtkSmartPointer<vtkIntArray>>>;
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

protected:
    vtkSelectionTools();
    ~vtkSelectionTools() override;
    int RequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;

private:
    vtkSelectionTools(const vtkSelectionTools&) = delete;
    void operator=(const vtkSelectionTools&) = delete;

    int AppendSelection = 0;
    bool BoxSelection = false;
    vtkOBBNodeWNeighbors Box;
};

} // namespace korpo
} // namespace morva

#endif
