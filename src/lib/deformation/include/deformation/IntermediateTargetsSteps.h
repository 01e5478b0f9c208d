#pragma once

// The application side of IntermediateTargetsInterface: what its three source files share.
// Internal to the application library.

#include "deformation/IntermediateTargetsInterface.h"
#include "kriging/KrigingMorvaInterface.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <Eigen/Core>

#include <memory>
#include <vector>

class vtkBitArray;
class vtkIdTypeArray;
class vtkPoints;
class vtkPolyData;
class vtkUnstructuredGrid;

namespace morva {

namespace korpo {
class vtkOBBNodeWNeighbors;
}

struct IntermediateTargetsInterface::Holders
{
    KrigingMorvaInterface skinGeodesic;
    KrigingMorvaInterface skin;
    KrigingMorvaInterface bone;
};

struct IntermediateTargetsInterface::Steps
{
    using Box = std::shared_ptr<korpo::vtkOBBNodeWNeighbors>;

    // The model's skin surface and VTK mesh, with their "nid" arrays.
    static vtkPolyData* skin(IntermediateTargetsInterface& o);
    static vtkUnstructuredGrid* mesh(IntermediateTargetsInterface& o);
    static vtkIdTypeArray* nids(vtkPolyData* skin);
    static vtkIdTypeArray* nids(vtkUnstructuredGrid* mesh);
    static void fillNidToMeshIndex(IntermediateTargetsInterface& o, vtkUnstructuredGrid* mesh);
    static vtkIdType meshIndexOf(const IntermediateTargetsInterface& o, vtkIdType nodeId);

    // Intermediate index i is a bone point (bone points come first).
    static bool isBone(const IntermediateTargetsInterface& o, vtkIdType i);
    static std::size_t boneCount(const IntermediateTargetsInterface& o);
    // The domains the decimation, the nuggets and the final kriging run over.
    static std::vector<const KrigingDomain*> domainSet(const IntermediateTargetsInterface& o);
    // Locator point index -> intermediate index, through "vtkOriginalPointIds" when present.
    static vtkIdType intermediateIndex(vtkKdTreePointLocator* locator, vtkIdType point);
    static vtkSmartPointer<vtkKdTreePointLocator> locatorOver(vtkPoints* points, vtkIdTypeArray* originalIds);

    static void decimateDomainByDisplacement(IntermediateTargetsInterface& o, const KrigingDomain& domain);
    static void decimateByGrid(IntermediateTargetsInterface& o);
    static void computeDomainNuggets(IntermediateTargetsInterface& o, const KrigingDomain& domain);
    static void assignMeshPoints(IntermediateTargetsInterface& o, vtkUnstructuredGrid* mesh, vtkPolyData* skin);
    static void giveDomainsLocators(IntermediateTargetsInterface& o);

    // The final kriging over oriented boxes (see applyWithIntermediateTargets).
    struct Piecewise
    {
        vtkPoints* moved = nullptr;    // T: targets at control points, model positions elsewhere; results
        vtkPoints* original = nullptr; // O: model positions
        std::vector<vtkIdType> controlPoints;
        std::vector<char> fixed;
        std::vector<double> nuggets;
        std::vector<Box> roots;
    };
    static void applyPiecewise(IntermediateTargetsInterface& o, Piecewise& work, unsigned splitThreshold);

    // A box to solve: the points it moves, its control points (its own and those its neighbours
    // lend) and the points no solved box covers that take its field.
    struct BoxSystem
    {
        Box box;
        std::vector<vtkIdType> movedIds;
        std::vector<vtkIdType> controlIds;
        std::vector<vtkIdType> adoptedIds;
    };
    // Solves every box and adds its moved points, in box order, to `sum` and `covered`
    // (indexed like `work`'s points); boxes side by side on holders of their own when that
    // pays, with the same result bits as one after the other. Records the solves in `o`.
    static void solveBoxes(IntermediateTargetsInterface& o, const Piecewise& work,
                           const std::vector<BoxSystem>& systems, std::vector<Eigen::Vector3d>& sum,
                           std::vector<int>& covered);
    static Box boundingBox(const double bounds[6]);
};

} // namespace morva
