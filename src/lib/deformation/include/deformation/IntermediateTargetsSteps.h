#pragma once

// The application side of IntermediateTargetsInterface: what its three source files share.
// Internal to the application library.

#include "deformation/IntermediateTargetsInterface.h"
#include "kriging/KrigingMorvaInterface.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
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
    // The domains: the pieces of the skin that the decomposition rings cut (into `domains`, their
    // warnings held in `warnings`), the mesh points that each piece holds (found from the pieces' skins, the
    // skin points' mesh indices and the points alone: it may run beside other work), and the
    // pieces' meshes made of them.
    static void splitDomains(IntermediateTargetsInterface& o, std::list<KrigingDomain>& domains,
                             std::vector<std::string>& warnings);
    static std::future<std::vector<std::vector<vtkIdType>>>
    assignMembersBeside(IntermediateTargetsInterface& o, const std::list<KrigingDomain>& domains);
    static std::vector<vtkIdType> ownSkinPoints(const IntermediateTargetsInterface& o, const KrigingDomain& domain,
                                                vtkIdTypeArray* skinNid);
    static std::vector<std::vector<vtkIdType>> domainMembers(const std::vector<vtkSmartPointer<vtkPolyData>>& skins,
                                                             const std::vector<std::vector<vtkIdType>>& ownSkin,
                                                             vtkPoints* points);
    static void giveDomainsMeshes(IntermediateTargetsInterface& o, vtkUnstructuredGrid* mesh,
                                  const std::vector<std::vector<vtkIdType>>& members);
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
    // The boxes of one piecewise kriging, with what it has to report once solved.
    struct BoxSet
    {
        Piecewise* work = nullptr;
        std::vector<BoxSystem> systems; // in split order
        std::size_t adopted = 0;        // points of no solved box, moved by the nearest one's field
        std::size_t unmoved = 0;        // points no box moves
        // Per system, when not empty: it reads points that an earlier set writes, so it is solved
        // only once the earlier sets are done.
        std::vector<char> waits;
        // Run once the earlier sets are done, before the systems that wait (may be empty).
        std::function<void()> ready;
        // Run once the set's points have moved (may be empty).
        std::function<void()> done;
    };
    // The boxes of `work`: the split of its roots, the control points each box borrows, and the
    // points no solved box covers given to the nearest one.
    static BoxSet prepareBoxes(IntermediateTargetsInterface& o, Piecewise& work, unsigned splitThreshold);
    // Solves the sets' boxes and moves their points, set after set as far as the results go: each
    // point to the mean of the boxes that cover it, the sums added in box order. Boxes run side by
    // side on holders of their own when that pays, those of later sets beside those of earlier
    // ones unless they wait, with the same result bits as one after the other. Records the solves
    // in `o`. Sends nothing to the sinks (the boxes may run on other threads).
    static void solveBoxSets(IntermediateTargetsInterface& o, std::vector<BoxSet>& sets);
    // The warnings of a solved set: points moved by a box that does not cover them, or by none.
    static void reportBoxes(IntermediateTargetsInterface& o, const BoxSet& set);

    // The per-domain kriging: `work` holds the targets at the control points and receives the
    // results, `model0` holds the model positions.
    static void applyPerDomain(IntermediateTargetsInterface& o, vtkPoints* work, vtkPoints* model0,
                               const std::vector<char>& fixed, double defaultNugget, unsigned splitThreshold);
    // One domain's part of it: its points (local index k is mesh index meshIds[k]) with their
    // model positions and working positions, and those an earlier domain also holds.
    struct DomainRun
    {
        vtkIdTypeArray* meshIds = nullptr;
        vtkSmartPointer<vtkPoints> local0, localWork;
        Piecewise piecewise;
        std::vector<vtkIdType> shared;
    };
    static void setUpDomain(IntermediateTargetsInterface& o, const KrigingDomain& domain, vtkPoints* work,
                            vtkPoints* model0, const std::vector<char>& fixed, double defaultNugget, DomainRun& run);
    static void waitForEarlierDomains(DomainRun& run, std::vector<char>& inEarlier, BoxSet& set);
    static Box boundingBox(const double bounds[6]);
};

} // namespace morva
