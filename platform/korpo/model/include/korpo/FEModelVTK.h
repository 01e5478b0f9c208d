#pragma once

#include <map>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include "korpo/Types.h"

class vtkUnstructuredGrid;
class vtkPolyData;
class vtkPoints;

namespace morva {
namespace korpo {

class FEModel;
class Entity;
class GenericMetadata;
class Landmark;
using Entities = std::map<std::string, Entity>;
using GenericMetadatas = std::map<std::string, GenericMetadata>;
using Landmarks = std::map<std::string, Landmark>;

// The VTK view of a finite-element model.
// - The full mesh: one point per node in node-container order, point array "nid" (node ids),
//   one cell per element (1D, then 2D, then 3D, each in id order), cell array "eid" (element
//   ids) and "edim" (element dimension).
// - Entity and generic-metadata meshes: their elements as cells over the full mesh's points
//   object (so point i is the full mesh's point i), with "nid" and, per cell,
//   "vtkOriginalCellIds" (the cell of the full mesh) and "eid".
// - The skin: the envelope of the skin entities as vtkPolyData over its own compact points,
//   with "nid"; the same object is returned while the entities and mesh are unchanged.
// - Landmarks: the full mesh's point bit array "ActiveLandmarks" marks landmark nodes that are
//   shown; the landmark-position mesh has one point per landmark (name order) at its position,
//   with its own "ActiveLandmarks" array.
// updateVTKRepresentation copies current node coordinates into the points of every mesh.
class FEModelVTK
{
public:
    static const char* const nidArrayName;        // "nid"
    static const char* const eidArrayName;        // "eid"
    static const char* const activeLandmarksName; // "ActiveLandmarks"
    static const char* const selectedPointsName;  // "selected_primitives", in point data
    static const char* const selectedCellsName;   // "selected_primitives", in cell data

    explicit FEModelVTK(FEModel& fem);
    ~FEModelVTK();
    FEModelVTK(const FEModelVTK&) = delete;
    FEModelVTK& operator=(const FEModelVTK&) = delete;

    // The full mesh (rebuilt when the model's mesh changed since the last build).
    vtkUnstructuredGrid* getVTKMesh();
    // Refreshes coordinates everywhere (and rebuilds meshes whose elements changed).
    void updateVTKRepresentation(const FEModel& fem);
    // The model was replaced or cleared: drops entity, generic-metadata, skin and landmark
    // meshes and refills the full mesh (the same VTK objects stay, so views holding them or
    // this object stay valid).
    void reset();

    // --- entities and generic metadata
    // Build the meshes from the records as they are now; with `keepExisting` a mesh already
    // built under the name is kept as it is (the cheap refresh of a view). Meshes of names
    // no longer in the collection are dropped.
    void setMeshAsEntities(const Entities& entities, const FEModel& fem, bool keepExisting);
    void setMeshAsGenericMetadatas(const GenericMetadatas& gms, const FEModel& fem, bool keepExisting);
    vtkUnstructuredGrid* addEntityMesh(const Entity& entity, const FEModel& fem, bool keepExisting);
    vtkUnstructuredGrid* addGenericMetadataMesh(const GenericMetadata& gm, const FEModel& fem, bool keepExisting);
    // The mesh of an entity; built from the model's entities (see FEModel::entitySource) when
    // none was built yet. Null when there is no entity of that name.
    vtkUnstructuredGrid* getEntity(const std::string& name) const;
    // Null when there is no mesh of that name.
    vtkUnstructuredGrid* getGenericMetadata(const std::string& name) const;
    std::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>>& getEntityMeshes() { return m_entityMeshes; }
    std::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>>& getGenericMetadataMeshes() { return m_gmMeshes; }
    void removeEntityMesh(const std::string& name) { m_entityMeshes.erase(name); }
    void removeGenericMetadataMesh(const std::string& name) { m_gmMeshes.erase(name); }

    // The skin surface (entities whose name holds "skin", any case). `force` rebuilds it.
    vtkPolyData* getSkin(bool force, const Entities& entities, const FEModel& fem);

    // --- landmarks
    // Builds the landmark-position mesh and marks every landmark active; with `keepExisting`
    // nothing is rebuilt when the landmarks are unchanged (their activation stays).
    void setModelLandmarks(const Landmarks& landmarks, const FEModel& fem, bool keepExisting);
    vtkPolyData* getLandmarkMesh();
    void activateLandmarkPoints(const std::string& name);
    void deactivateLandmarkPoints(const std::string& name);
    void activateLandmarkPositions(const std::string& name);
    void deactivateMeshLandmarkPositions(const std::string& name);
    // Names (in name order) of the landmarks defined on the full mesh's point.
    std::vector<std::string> getLandmarkAssociatedWithPoint(vtkIdType pointId) const;
    // The full mesh's points of a landmark; null for an unknown landmark.
    const std::vector<unsigned>* getLandmarkPoints(const std::string& name) const;

    // --- selection
    // Clears the selection bit of the full mesh's cells (and of the entity meshes' cells)
    // whose element id is listed, per dimension.
    void deselectElementsByEid(const VId& eid1D, const VId& eid2D, const VId& eid3D);
    // Writes, for every entity mesh with selected cells, "<entity>_selection.txt" into the
    // directory: one line per dimension, "1D:", "2D:", "3D:" then the element ids. Returns the
    // number of files written.
    unsigned writeSelectedElements(const std::string& directory, const Entities& entities, const FEModel& fem);

private:
    void buildFullMesh();
    vtkUnstructuredGrid* buildSetMesh(const VId& e1, const VId& e2, const VId& e3);
    void refreshLandmarkPositions();

    FEModel& m_fem;
    unsigned long m_builtRevision = ~0ul;
    vtkSmartPointer<vtkUnstructuredGrid> m_mesh;
    vtkSmartPointer<vtkPoints> m_points;
    std::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>> m_entityMeshes;
    std::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>> m_gmMeshes;
    vtkSmartPointer<vtkPolyData> m_skin;
    unsigned long m_skinRevision = ~0ul;
    std::string m_skinKey;
    VId m_skinNodes;
    vtkSmartPointer<vtkPolyData> m_landmarkMesh;
    std::map<std::string, VId> m_landmarkNodes;                    // landmark -> defining node ids
    std::map<std::string, int> m_landmarkTypes;                    // landmark -> Landmark::Type
    std::map<std::string, std::vector<unsigned>> m_landmarkPoints; // landmark -> full mesh points
    std::map<std::string, vtkIdType> m_landmarkIndex;              // landmark -> point of the position mesh
};

} // namespace korpo
} // namespace morva
