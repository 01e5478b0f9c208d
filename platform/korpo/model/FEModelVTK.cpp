/*
 * Turns a finite-element model into VTK objects for drawing and selection: a full grid, a sub-grid
 * per entity or metadata group, a skin surface and a set of landmark points. The full grid has to
 * come first, because sub-grids share its points and refer to its cells by index. Revision numbers
 * and the node count decide whether a model change calls for a rebuild or only for new
 * coordinates. Cells follow the order 1D, 2D, 3D, and a node's index in its container is its point
 * index, which is how ids, selections and landmark bits are matched between the objects.
 */
#include "korpo/FEModelVTK.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include "korpo/AtomicFile.h"
#include "korpo/Entity.h"
#include "korpo/FEModel.h"
#include "korpo/GenericMetadata.h"
#include "korpo/IdPositions.h"
#include "korpo/Landmark.h"
#include "korpo/Parallel.h"

namespace morva {
namespace korpo {

const char* const FEModelVTK::nidArrayName = "nid";
const char* const FEModelVTK::eidArrayName = "eid";
const char* const FEModelVTK::activeLandmarksName = "ActiveLandmarks";
// Points and cells can share this name because VTK keeps point data and cell data in separate
// attribute sets.
const char* const FEModelVTK::selectedPointsName = "selected_primitives";
const char* const FEModelVTK::selectedCellsName = "selected_primitives";

namespace {

// Thick triangles and quads are drawn as their flat shapes. An unlisted type becomes an empty cell
// instead of being skipped, so the cells after it keep the index computed from their container
// position.
int vtkCellTypeOf(ElementType t)
{
    switch (t) {
    case ELT_BAR:
        return VTK_LINE;
    case ELT_TRI:
    case ELT_TRI_THICK:
        return VTK_TRIANGLE;
    case ELT_QUAD:
    case ELT_QUAD_THICK:
        return VTK_QUAD;
    case ELT_TETRA:
        return VTK_TETRA;
    case ELT_HEXA:
        return VTK_HEXAHEDRON;
    case ELT_PENTA:
        return VTK_WEDGE;
    case ELT_PYRA:
        return VTK_PYRAMID;
    default:
        return VTK_EMPTY_CELL;
    }
}

// Matches "skin" anywhere in the name in either case, so "LeftSkin" and "SKIN_arm" both count. The
// lambda takes unsigned char because tolower is undefined for negative char values.
bool isSkinName(const std::string& name)
{
    std::string l(name);
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return l.find("skin") != std::string::npos;
}

// The node container answers its own size for an id it lacks; that value is turned into an
// exception here so that it can't end up as a point index.
vtkIdType pointIndex(const FEModel& fem, Id nid)
{
    const std::size_t i = fem.getNodes().indexOf(nid);
    if (i == fem.getNodes().size())
        throw std::out_of_range("korpo: unknown node id " + std::to_string(nid));
    return vtkIdType(i);
}

// Loops over a model's million nodes or elements are cut into pieces of this many for the threads.
constexpr std::size_t ParallelGrain = std::size_t(1) << 14;

// Point i is node i of the container. Double storage is written straight into the buffer by the
// threads, each on its own range; other storage goes through SetPoint, which converts the values.
void fillPoints(vtkPoints* pts, const FEModel& fem)
{
    const Nodes& nodes = fem.getNodes();
    pts->SetNumberOfPoints(vtkIdType(nodes.size()));
    if (pts->GetDataType() == VTK_DOUBLE) {
        auto* xyz = static_cast<double*>(pts->GetData()->GetVoidPointer(0));
        Parallel::each(nodes.size(), ParallelGrain, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i)
                std::copy_n(nodes[i]->get().data(), 3, xyz + 3 * i);
        });
    } else {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            pts->SetPoint(vtkIdType(i), nodes[i]->get().data());
    }
    // Writing through the raw pointer or SetPoint does not change the modification time, so VTK
    // pipelines would keep showing the old positions without this call.
    pts->Modified();
}

// Finds the named bit array or creates it when it is absent or has the wrong length. The init
// value applies only to a new array: an existing one of the right length keeps its bits, so a
// caller that wants a known state must set them itself.
vtkBitArray* bitArray(vtkDataSetAttributes* attrs, const char* name, vtkIdType n, int init)
{
    auto* a = vtkBitArray::SafeDownCast(attrs->GetArray(name));
    if (!a || a->GetNumberOfTuples() != n) {
        vtkNew<vtkBitArray> na;
        na->SetName(name);
        na->SetNumberOfComponents(1);
        na->SetNumberOfTuples(n);
        for (vtkIdType i = 0; i < n; ++i)
            na->SetValue(i, init);
        // The attribute set takes its own reference, which keeps the returned raw pointer valid
        // after the local holder is gone. AddArray also replaces an array of the same name.
        attrs->AddArray(na);
        a = na;
    }
    return a;
}

} // namespace

FEModelVTK::FEModelVTK(FEModel& fem) : m_fem(fem)
{
}

FEModelVTK::~FEModelVTK() = default;

// Rebuilds points, cells and id arrays from the model while keeping the same grid and points
// objects, so pointers already handed out stay usable. Two passes are made over the elements: the
// first counts nodes to fix where each cell starts, the second fills the cells in parallel.
void FEModelVTK::buildFullMesh()
{
    if (!m_mesh)
        m_mesh = vtkSmartPointer<vtkUnstructuredGrid>::New();
    if (!m_points)
        m_points = vtkSmartPointer<vtkPoints>::New();
    m_points->SetDataTypeToDouble();
    fillPoints(m_points, m_fem);
    // Initialize drops the grid's points, cells and attribute arrays, so it must run before the
    // points are attached and the id arrays added.
    m_mesh->Initialize();
    m_mesh->SetPoints(m_points);

    const Nodes& nodes = m_fem.getNodes();
    vtkNew<vtkIdTypeArray> nid;
    nid->SetName(nidArrayName);
    nid->SetNumberOfTuples(vtkIdType(nodes.size()));
    vtkIdType* nodeId = nid->GetPointer(0);
    Parallel::each(nodes.size(), ParallelGrain, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i)
            nodeId[i] = nodes[i]->getId();
    });
    m_mesh->GetPointData()->AddArray(nid);

    const std::size_t nCells =
        m_fem.getElements1D().size() + m_fem.getElements2D().size() + m_fem.getElements3D().size();
    vtkNew<vtkIdTypeArray> eid;
    eid->SetName(eidArrayName);
    eid->SetNumberOfTuples(vtkIdType(nCells));
    vtkNew<vtkIntArray> edim;
    edim->SetName("edim");
    edim->SetNumberOfTuples(vtkIdType(nCells));
    // The cells are written into flat arrays handed to the mesh at once, on the threads: a million
    // cells inserted one by one cost more than finding their nodes.
    vtkNew<vtkUnsignedCharArray> types;
    types->SetNumberOfValues(vtkIdType(nCells));
    vtkNew<vtkIdTypeArray> offsets;
    // One more entry than there are cells: cell c takes its nodes from offset[c] up to offset[c +
    // 1]. Elements of 2, 3 and 4 nodes give offsets 0, 2, 5, 9. The count is capped at 8 nodes per
    // element.
    offsets->SetNumberOfValues(vtkIdType(nCells) + 1);
    vtkIdType* offset = offsets->GetPointer(0);
    offset[0] = 0;
    vtkIdType counted = 0;
    auto countAll = [&](const auto& elements) {
        for (const auto& e : elements) {
            offset[counted + 1] = offset[counted] + vtkIdType(std::min<std::size_t>(e->get().size(), 8));
            ++counted;
        }
    };
    countAll(m_fem.getElements1D());
    countAll(m_fem.getElements2D());
    countAll(m_fem.getElements3D());
    vtkNew<vtkIdTypeArray> connectivity;
    connectivity->SetNumberOfValues(offset[nCells]);
    vtkIdType* ids = connectivity->GetPointer(0);
    unsigned char* type = types->GetPointer(0);
    vtkIdType* elementId = eid->GetPointer(0);
    int* dimension = edim->GetPointer(0);
    // A lookup from node id to container index, built once for all the cells.
    const IdPositions positions(nodes.size(), [&nodes](std::size_t i) { return nodes[i]->getId(); });
    auto position = [&](Id id) {
        const std::int64_t i = positions.find(id);
        return i != IdPositions::npos ? vtkIdType(i) : pointIndex(m_fem, id); // the latter names the missing id
    };
    vtkIdType first = 0; // the cell of each container's first element
    auto addAll = [&](const auto& elements, int dim) {
        Parallel::each(elements.size(), ParallelGrain, [&](std::size_t b, std::size_t end) {
            for (std::size_t i = b; i < end; ++i) {
                const auto& e = elements[i];
                const auto& n = e->get();
                // With 10 elements in 1D, the 2D element at index 2 becomes cell 12. Each cell
                // writes only its own slots in the flat arrays, so the threads need no lock.
                const vtkIdType cell = first + vtkIdType(i);
                vtkIdType* c = ids + offset[cell];
                const std::size_t cnt = std::size_t(offset[cell + 1] - offset[cell]);
                for (std::size_t k = 0; k < cnt; ++k)
                    c[k] = position(n[k]);
                // A wedge's first triangle faces its second; VTK's faces away from it.
                if (e->getType() == ELT_PENTA && cnt == 6) {
                    // Swapping the same pair in both triangles reverses their winding and keeps
                    // the edges between them: nodes a b c d e f become a c b d f e, where a-d, c-f
                    // and b-e still face each other.
                    std::swap(c[1], c[2]);
                    std::swap(c[4], c[5]);
                }
                type[cell] = static_cast<unsigned char>(vtkCellTypeOf(e->getType()));
                elementId[cell] = e->getId();
                dimension[cell] = dim;
            }
        });
        // Advanced only after the whole container is done, since the loop above reads it by
        // reference for each of its cells.
        first += vtkIdType(elements.size());
    };
    addAll(m_fem.getElements1D(), 1);
    addAll(m_fem.getElements2D(), 2);
    addAll(m_fem.getElements3D(), 3);
    vtkNew<vtkCellArray> cells;
    cells->SetData(offsets, connectivity);
    m_mesh->SetCells(types, cells);
    m_mesh->GetCellData()->AddArray(eid);
    m_mesh->GetCellData()->AddArray(edim);
    m_builtRevision = m_fem.elementRevision();
    m_mesh->Modified();
}

// Drops what was derived from the old model content. The VTK objects themselves are emptied, not
// replaced, so holders of their pointers see the new state. The full grid is refilled only if it
// had already been requested.
void FEModelVTK::reset()
{
    m_entityMeshes.clear();
    m_gmMeshes.clear();
    m_landmarkNodes.clear();
    m_landmarkIndex.clear();
    m_landmarkTypes.clear();
    m_landmarkPoints.clear();
    if (m_landmarkMesh)
        m_landmarkMesh->Initialize();
    if (m_skin)
        m_skin->Initialize();
    // A revision value meant to match no real one, so the next getSkin call rebuilds the surface
    // even when the skin key is unchanged.
    m_skinRevision = ~0ul;
    m_skinNodes.clear();
    if (m_mesh)
        buildFullMesh();
}

// Builds the grid on first use and again when the elements or the number of nodes changed. Moved
// nodes alone do not trigger a rebuild; updateVTKRepresentation brings their coordinates in.
vtkUnstructuredGrid* FEModelVTK::getVTKMesh()
{
    if (!m_mesh || m_builtRevision != m_fem.elementRevision() ||
        m_points->GetNumberOfPoints() != vtkIdType(m_fem.getNodes().size()))
        buildFullMesh();
    return m_mesh;
}

// Brings the VTK objects up to date after a model change. Changed elements or a changed node count
// mean a full rebuild; otherwise only coordinates are rewritten, which moves the sub-grids too
// because they share the same points object.
void FEModelVTK::updateVTKRepresentation(const FEModel& fem)
{
    if (&fem != &m_fem)
        throw std::invalid_argument("korpo: VTK representation updated from another model");
    if (!m_mesh)
        return;
    if (m_builtRevision != m_fem.elementRevision() ||
        m_points->GetNumberOfPoints() != vtkIdType(m_fem.getNodes().size())) {
        buildFullMesh();
        // Entity meshes index the full mesh's cells: rebuild them on the next request.
        m_entityMeshes.clear();
        m_gmMeshes.clear();
    } else {
        fillPoints(m_points, m_fem);
        m_mesh->Modified();
        for (auto& e : m_entityMeshes)
            e.second->Modified();
        for (auto& g : m_gmMeshes)
            g.second->Modified();
    }
    // The skin has its own points, so they are moved separately: skin point i is the node whose id
    // is m_skinNodes[i]. With another mesh revision this list may no longer fit, and the surface
    // is left for getSkin to rebuild.
    if (m_skin && m_skinRevision == m_fem.meshRevision()) {
        vtkPoints* sp = m_skin->GetPoints();
        for (std::size_t i = 0; i < m_skinNodes.size(); ++i)
            sp->SetPoint(vtkIdType(i), m_fem.getNode(m_skinNodes[i]).get().data());
        sp->Modified();
        m_skin->Modified();
    }
    refreshLandmarkPositions();
}

// Makes a grid holding only the listed elements, copying their cells from the full grid with the
// wedge order already adapted. The result carries one reference that the caller must take over, as
// addEntityMesh does with TakeReference.
vtkUnstructuredGrid* FEModelVTK::buildSetMesh(const VId& e1, const VId& e2, const VId& e3)
{
    getVTKMesh();
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    // The points are shared, not copied: point indices mean the same node in each grid, and new
    // coordinates reach them all at once.
    grid->SetPoints(m_points);
    grid->GetPointData()->AddArray(m_mesh->GetPointData()->GetArray(nidArrayName));
    vtkNew<vtkIdTypeArray> orig;
    orig->SetName("vtkOriginalCellIds");
    vtkNew<vtkIdTypeArray> eid;
    eid->SetName(eidArrayName);
    // These offsets must mirror the order in which buildFullMesh adds the containers. With 4
    // elements in 1D and 6 in 2D, off2 is 4 and off3 is 10, so the 3D element at index 3 is cell
    // 13.
    const vtkIdType off2 = vtkIdType(m_fem.getElements1D().size());
    const vtkIdType off3 = off2 + vtkIdType(m_fem.getElements2D().size());
    grid->AllocateExact(vtkIdType(e1.size() + e2.size() + e3.size()), 8);
    auto addCells = [&](const VId& ids, const auto& container, vtkIdType offset) {
        for (Id id : ids) {
            const std::size_t i = container.indexOf(id);
            if (i == container.size())
                continue; // a group may name an element the mesh lost; it is simply not drawn
            const vtkIdType c = offset + vtkIdType(i);
            vtkCell* cell = m_mesh->GetCell(c);
            grid->InsertNextCell(cell->GetCellType(), cell->GetPointIds());
            orig->InsertNextValue(c);
            eid->InsertNextValue(id);
        }
    };
    addCells(e1, m_fem.getElements1D(), 0);
    addCells(e2, m_fem.getElements2D(), off2);
    addCells(e3, m_fem.getElements3D(), off3);
    grid->GetCellData()->AddArray(orig);
    grid->GetCellData()->AddArray(eid);
    // The local smart pointer releases its reference on return; without this extra one the grid
    // would be destroyed before the caller gets it.
    grid->Register(nullptr);
    return grid;
}

// Sub-grids are cached by entity name. With keepExisting the cached one is returned without
// comparing its elements with the entity's, so pass false after the entity's content changed. The
// returned pointer is borrowed: the map owns the grid.
vtkUnstructuredGrid* FEModelVTK::addEntityMesh(const Entity& entity, const FEModel& fem, bool keepExisting)
{
    auto it = m_entityMeshes.find(entity.name());
    if (it != m_entityMeshes.end() && keepExisting)
        return it->second;
    vtkSmartPointer<vtkUnstructuredGrid> g;
    g.TakeReference(buildSetMesh(entity.getElements1D(fem), entity.getElements2D(fem), entity.getElements3D(fem)));
    m_entityMeshes[entity.name()] = g;
    return g;
}

vtkUnstructuredGrid* FEModelVTK::addGenericMetadataMesh(const GenericMetadata& gm, const FEModel& fem,
                                                        bool keepExisting)
{
    auto it = m_gmMeshes.find(gm.name());
    if (it != m_gmMeshes.end() && keepExisting)
        return it->second;
    vtkSmartPointer<vtkUnstructuredGrid> g;
    g.TakeReference(buildSetMesh(gm.getElements1D(fem), gm.getElements2D(fem), gm.getElements3D(fem)));
    m_gmMeshes[gm.name()] = g;
    return g;
}

// Makes the cache match the given entities: grids whose name is gone are erased first, then each
// entity gets its grid, reused or rebuilt according to keepExisting.
void FEModelVTK::setMeshAsEntities(const Entities& entities, const FEModel& fem, bool keepExisting)
{
    for (auto it = m_entityMeshes.begin(); it != m_entityMeshes.end();)
        it = entities.count(it->first) ? std::next(it) : m_entityMeshes.erase(it);
    for (const auto& e : entities)
        addEntityMesh(e.second, fem, keepExisting);
}

void FEModelVTK::setMeshAsGenericMetadatas(const GenericMetadatas& gms, const FEModel& fem, bool keepExisting)
{
    for (auto it = m_gmMeshes.begin(); it != m_gmMeshes.end();)
        it = gms.count(it->first) ? std::next(it) : m_gmMeshes.erase(it);
    for (const auto& g : gms)
        addGenericMetadataMesh(g.second, fem, keepExisting);
}

// Although const, this may add a grid to the cache when the model's entity source knows the name.
// Null means that neither the cache nor that source has it.
vtkUnstructuredGrid* FEModelVTK::getEntity(const std::string& name) const
{
    auto it = m_entityMeshes.find(name);
    if (it != m_entityMeshes.end())
        return it->second.Get();
    // Batch callers (section cuts) ask for entity meshes that no view has built.
    if (const Entities* entities = m_fem.entitySource()) {
        auto e = entities->find(name);
        if (e != entities->end())
            return const_cast<FEModelVTK*>(this)->addEntityMesh(e->second, m_fem, true);
    }
    return nullptr;
}

// Looks in the cache only; unlike getEntity it builds nothing on demand.
vtkUnstructuredGrid* FEModelVTK::getGenericMetadata(const std::string& name) const
{
    auto it = m_gmMeshes.find(name);
    return it == m_gmMeshes.end() ? nullptr : it->second.Get();
}

// Merges the outer faces of the entities with a skin name into one surface with its own compact
// point numbering. The same polydata object is returned each time, and it is refilled only when
// forced or when the mesh revision or the key changed.
vtkPolyData* FEModelVTK::getSkin(bool force, const Entities& entities, const FEModel& fem)
{
    std::string key;
    std::vector<const Entity*> skins;
    for (const auto& e : entities)
        if (isSkinName(e.first)) {
            skins.push_back(&e.second);
            // The key records which entities and which elements form the skin, so a changed group
            // is noticed even at the same mesh revision. An entity "Skin" with 2D elements 5 and 7
            // gives the name, a line break, then "5,7,".
            key += e.first + '\n';
            for (auto* g : {&e.second.get_groupElement2D(), &e.second.get_groupElement3D()})
                for (Id id : *g)
                    key += std::to_string(id) + ',';
        }
    if (!m_skin)
        m_skin = vtkSmartPointer<vtkPolyData>::New();
    if (!force && m_skinRevision == fem.meshRevision() && key == m_skinKey)
        return m_skin;

    ElementSetMetadata::prepareEnvelopes(std::vector<const ElementSetMetadata*>(skins.begin(), skins.end()), fem);
    std::unordered_map<Id, vtkIdType> index;
    m_skinNodes.clear();
    vtkNew<vtkCellArray> polys;
    vtkIdType ids[4];
    // Skin entities may share faces (a shell coating a solid of another skin entity): a face
    // drawn twice would make the surface non-manifold for the geodesic computations.
    std::set<std::array<Id, 4>> seen;
    for (const Entity* e : skins)
        for (const VId& face : e->getEnvelopElements(fem)) {
            // Sorting makes the key independent of the face's starting node and direction: faces 4
            // 9 2 and 9 2 4 both give 0 2 4 9, the 0 being the padding of a triangle.
            std::array<Id, 4> key{{0, 0, 0, 0}};
            std::copy_n(face.begin(), std::min<std::size_t>(face.size(), 4), key.begin());
            std::sort(key.begin(), key.end());
            if (skins.size() > 1 && !seen.insert(key).second)
                continue;
            for (std::size_t k = 0; k < face.size() && k < 4; ++k) {
                // Points are numbered in the order their nodes are first met: faces 10 11 12 and
                // 12 11 13 become 0 1 2 and 2 1 3, with m_skinNodes holding 10, 11, 12, 13.
                auto ins = index.emplace(face[k], vtkIdType(m_skinNodes.size()));
                if (ins.second)
                    m_skinNodes.push_back(face[k]);
                ids[k] = ins.first->second;
            }
            polys->InsertNextCell(vtkIdType(std::min<std::size_t>(face.size(), 4)), ids);
        }
    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToDouble();
    pts->SetNumberOfPoints(vtkIdType(m_skinNodes.size()));
    vtkNew<vtkIdTypeArray> nid;
    nid->SetName(nidArrayName);
    nid->SetNumberOfTuples(vtkIdType(m_skinNodes.size()));
    for (std::size_t i = 0; i < m_skinNodes.size(); ++i) {
        pts->SetPoint(vtkIdType(i), fem.getNode(m_skinNodes[i]).get().data());
        nid->SetValue(vtkIdType(i), m_skinNodes[i]);
    }
    m_skin->Initialize();
    m_skin->SetPoints(pts);
    m_skin->SetPolys(polys);
    m_skin->GetPointData()->AddArray(nid);
    m_skin->Modified();
    m_skinRevision = fem.meshRevision();
    m_skinKey = key;
    return m_skin;
}

// Rebuilds the landmark points, the lookup tables by landmark name and the bits that mark landmark
// nodes on the full grid. The full grid is requested first because those bits are stored in its
// point data.
void FEModelVTK::setModelLandmarks(const Landmarks& landmarks, const FEModel& fem, bool keepExisting)
{
    getVTKMesh();
    if (!m_landmarkMesh)
        m_landmarkMesh = vtkSmartPointer<vtkPolyData>::New();
    std::map<std::string, VId> nodes;
    for (const auto& l : landmarks) {
        try {
            nodes[l.first] = l.second.getAllNodes(fem);
        } catch (const std::exception&) {
            nodes[l.first] = l.second.get_node(); // a missing node group: its own nodes only
        }
    }
    // Names and node lists are compared, not positions, so moved nodes alone do not cause a
    // rebuild here; refreshLandmarkPositions handles them.
    if (keepExisting && nodes == m_landmarkNodes && m_landmarkMesh->GetNumberOfPoints() == vtkIdType(nodes.size()))
        return;
    m_landmarkNodes = std::move(nodes);
    m_landmarkIndex.clear();
    m_landmarkTypes.clear();
    m_landmarkPoints.clear();
    for (const auto& l : landmarks)
        m_landmarkTypes[l.first] = l.second.type;
    // Translates node ids into point indices of the full grid once, for the two point lookups
    // further down. Nodes the model lacks are left out.
    for (const auto& l : m_landmarkNodes) {
        std::vector<unsigned>& points = m_landmarkPoints[l.first];
        for (Id n : l.second) {
            const std::size_t i = fem.getNodes().indexOf(n);
            if (i < fem.getNodes().size())
                points.push_back(unsigned(i));
        }
    }

    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToDouble();
    vtkNew<vtkCellArray> verts;
    for (const auto& l : landmarks) {
        Eigen::Vector3d p(0, 0, 0);
        try {
            p = l.second.position(fem);
        } catch (const std::exception&) {
            // a landmark on missing nodes is drawn at the origin rather than dropped, so that
            // point i stays landmark i in name order
        }
        const vtkIdType i = pts->InsertNextPoint(p.data());
        verts->InsertNextCell(1, &i);
        m_landmarkIndex[l.first] = i;
    }
    m_landmarkMesh->Initialize();
    m_landmarkMesh->SetPoints(pts);
    m_landmarkMesh->SetVerts(verts);
    // Initialize above removed any earlier array, so a new one is made and each landmark starts
    // active.
    bitArray(m_landmarkMesh->GetPointData(), activeLandmarksName, pts->GetNumberOfPoints(), 1);

    vtkBitArray* active = bitArray(m_mesh->GetPointData(), activeLandmarksName, m_points->GetNumberOfPoints(), 0);
    // An array left from an earlier call keeps its bits, so they are cleared before the nodes of
    // the present landmarks are marked.
    for (vtkIdType i = 0; i < active->GetNumberOfTuples(); ++i)
        active->SetValue(i, 0);
    for (const auto& l : m_landmarkNodes)
        for (Id n : l.second) {
            const std::size_t i = fem.getNodes().indexOf(n);
            if (i < fem.getNodes().size())
                active->SetValue(vtkIdType(i), 1);
        }
    active->Modified();
}

// Gives an empty mesh if no landmarks were set yet; setModelLandmarks later fills this same
// object, so a view may connect to it early.
vtkPolyData* FEModelVTK::getLandmarkMesh()
{
    if (!m_landmarkMesh)
        m_landmarkMesh = vtkSmartPointer<vtkPolyData>::New();
    return m_landmarkMesh;
}

// Moves the landmark points after the nodes moved, from the node ids and types stored by
// setModelLandmarks. A landmark without nodes has nothing to follow and keeps its point.
void FEModelVTK::refreshLandmarkPositions()
{
    if (!m_landmarkMesh || !m_landmarkMesh->GetPoints())
        return;
    vtkPoints* pts = m_landmarkMesh->GetPoints();
    for (const auto& l : m_landmarkNodes) {
        auto it = m_landmarkIndex.find(l.first);
        if (it == m_landmarkIndex.end() || l.second.empty())
            continue;
        // The same rule as Landmark::position (a sphere's centre is not its nodes' mean).
        Landmark lm(l.first, Landmark::Type(m_landmarkTypes[l.first]));
        lm.setNodes(l.second);
        try {
            pts->SetPoint(it->second, lm.position(m_fem).data());
        } catch (const std::exception&) {
            // a node the model lost: the point stays where it was
        }
    }
    pts->Modified();
    m_landmarkMesh->Modified();
}

// Searches each landmark's stored indices for a point of the full grid; a node shared by several
// landmarks yields several names.
std::vector<std::string> FEModelVTK::getLandmarkAssociatedWithPoint(vtkIdType pointId) const
{
    std::vector<std::string> names;
    for (const auto& l : m_landmarkPoints)
        if (std::find(l.second.begin(), l.second.end(), unsigned(pointId)) != l.second.end())
            names.push_back(l.first);
    return names;
}

// The pointer leads into the stored table, so it must not be kept across a reset or a
// setModelLandmarks call that rebuilds it. Null means an unknown name.
const std::vector<unsigned>* FEModelVTK::getLandmarkPoints(const std::string& name) const
{
    auto it = m_landmarkPoints.find(name);
    return it == m_landmarkPoints.end() ? nullptr : &it->second;
}

namespace {
// Does nothing until setModelLandmarks has created the bit array. The index is also checked
// against the array's length, since the model may have gained nodes after the array was made.
void setLandmarkBits(vtkUnstructuredGrid* mesh, const FEModel& fem, const VId& nodes, int v)
{
    if (!mesh)
        return;
    auto* a = vtkBitArray::SafeDownCast(mesh->GetPointData()->GetArray(FEModelVTK::activeLandmarksName));
    if (!a)
        return;
    for (Id n : nodes) {
        const std::size_t i = fem.getNodes().indexOf(n);
        if (i < fem.getNodes().size() && vtkIdType(i) < a->GetNumberOfTuples())
            a->SetValue(vtkIdType(i), v);
    }
    a->Modified();
    mesh->Modified();
}
} // namespace

// Marks the landmark's nodes on the full grid, whereas activateLandmarkPositions marks the
// landmark's own single point on the landmark mesh.
void FEModelVTK::activateLandmarkPoints(const std::string& name)
{
    auto it = m_landmarkNodes.find(name);
    if (it != m_landmarkNodes.end())
        setLandmarkBits(m_mesh, m_fem, it->second, 1);
}

void FEModelVTK::deactivateLandmarkPoints(const std::string& name)
{
    auto it = m_landmarkNodes.find(name);
    if (it != m_landmarkNodes.end())
        setLandmarkBits(m_mesh, m_fem, it->second, 0);
}

void FEModelVTK::activateLandmarkPositions(const std::string& name)
{
    auto it = m_landmarkIndex.find(name);
    if (it == m_landmarkIndex.end() || !m_landmarkMesh)
        return;
    auto* a = vtkBitArray::SafeDownCast(m_landmarkMesh->GetPointData()->GetArray(activeLandmarksName));
    if (a) {
        a->SetValue(it->second, 1);
        a->Modified();
        m_landmarkMesh->Modified();
    }
}

void FEModelVTK::deactivateMeshLandmarkPositions(const std::string& name)
{
    auto it = m_landmarkIndex.find(name);
    if (it == m_landmarkIndex.end() || !m_landmarkMesh)
        return;
    auto* a = vtkBitArray::SafeDownCast(m_landmarkMesh->GetPointData()->GetArray(activeLandmarksName));
    if (a) {
        a->SetValue(it->second, 0);
        a->Modified();
        m_landmarkMesh->Modified();
    }
}

// Clears the selection bit of the given elements on the full grid and the entity grids. An id is
// compared only with the list of its own dimension, so 1D element 7 and 2D element 7 are told
// apart. Grids without a selection array are passed over.
void FEModelVTK::deselectElementsByEid(const VId& eid1D, const VId& eid2D, const VId& eid3D)
{
    getVTKMesh();
    auto clearIn = [&](vtkUnstructuredGrid* grid, bool full) {
        auto* sel = vtkBitArray::SafeDownCast(grid->GetCellData()->GetArray(selectedCellsName));
        auto* eid = vtkIdTypeArray::SafeDownCast(grid->GetCellData()->GetArray(eidArrayName));
        auto* dim = full ? vtkIntArray::SafeDownCast(grid->GetCellData()->GetArray("edim")) : nullptr;
        auto* orig = full ? nullptr : vtkIdTypeArray::SafeDownCast(grid->GetCellData()->GetArray("vtkOriginalCellIds"));
        auto* fullDim = vtkIntArray::SafeDownCast(m_mesh->GetCellData()->GetArray("edim"));
        if (!sel || !eid)
            return;
        std::unordered_set<Id> s1(eid1D.begin(), eid1D.end()), s2(eid2D.begin(), eid2D.end()),
            s3(eid3D.begin(), eid3D.end());
        for (vtkIdType c = 0; c < sel->GetNumberOfTuples() && c < eid->GetNumberOfTuples(); ++c) {
            // Entity grids have no "edim" array, so the dimension is read from the full grid
            // through the original cell index: a cell that came from full cell 13 takes the
            // dimension stored there. A cell of unknown dimension gets 0, which matches no list.
            int d = dim ? dim->GetValue(c) : (orig && fullDim ? fullDim->GetValue(orig->GetValue(c)) : 0);
            const Id id = Id(eid->GetValue(c));
            if ((d == 1 && s1.count(id)) || (d == 2 && s2.count(id)) || (d == 3 && s3.count(id)))
                sel->SetValue(c, 0);
        }
        sel->Modified();
        grid->Modified();
    };
    clearIn(m_mesh, true);
    for (auto& e : m_entityMeshes)
        clearIn(e.second, false);
}

// Writes one text file per entity that has selected cells and returns the number of files.
// Selecting bar 12 and quad 40 gives the lines "1D: 12", "2D: 40" and "3D:".
unsigned FEModelVTK::writeSelectedElements(const std::string& directory, const Entities& entities, const FEModel& fem)
{
    unsigned written = 0;
    for (const auto& e : entities) {
        // The existing grid must be kept, because the selection bits live on it and a rebuilt grid
        // would have none.
        vtkUnstructuredGrid* grid = addEntityMesh(e.second, fem, true);
        auto* sel = vtkBitArray::SafeDownCast(grid->GetCellData()->GetArray(selectedCellsName));
        auto* eid = vtkIdTypeArray::SafeDownCast(grid->GetCellData()->GetArray(eidArrayName));
        if (!sel || !eid)
            continue;
        std::string lines[3] = {"1D:", "2D:", "3D:"};
        bool any = false;
        for (vtkIdType c = 0; c < sel->GetNumberOfTuples() && c < grid->GetNumberOfCells(); ++c) {
            if (!sel->GetValue(c))
                continue;
            const int t = grid->GetCellType(c);
            // The dimension comes from the cell's shape, as an index into the three lines;
            // whatever is not a line, triangle or quad goes to the 3D line.
            const int d = t == VTK_LINE ? 0 : (t == VTK_TRIANGLE || t == VTK_QUAD) ? 1 : 2;
            lines[d] += ' ' + std::to_string(eid->GetValue(c));
            any = true;
        }
        if (!any)
            continue;
        const std::string path = (std::filesystem::path(directory) / (fileNameOf(e.first) + "_selection.txt")).string();
        writeFileAtomically(path, lines[0] + '\n' + lines[1] + '\n' + lines[2] + '\n');
        ++written;
    }
    return written;
}

} // namespace korpo
} // namespace morva
