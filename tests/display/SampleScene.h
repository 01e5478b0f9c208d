#pragma once

// The sample model put into the view as the application does: the full mesh, one actor per
// entity and the landmark point group. Colours make the pictures easy to classify: skins red,
// the head's skin green, bones red, landmarks blue.

#include <string>

#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include "ViewHost.h"

namespace displaytest {

constexpr const char* fullMeshName = "full_mesh";
constexpr const char* landmarksName = "landmarks";

inline bool isSkin(const std::string& name)
{
    return name.rfind("Skin_of_", 0) == 0;
}

inline void addSampleModel(morva::VtkDisplay& display, morva::korpo::HumanBodyModel& model)
{
    using namespace morva;
    korpo::FEModelVTK* vtk = model.fem().getFEModelVTK();
    display.AddVtkPointSet(vtk->getVTKMesh(), fullMeshName, true, FULL_MODEL, true, true);
    display.SetObjectColor(fullMeshName, 0xffdd0000u);
    vtk->setMeshAsEntities(model.metadata().entities(), model.fem(), true);
    for (auto& entry : vtk->getEntityMeshes()) {
        display.AddVtkPointSet(entry.second, entry.first, true, ENTITIES, true, true);
        display.SetObjectColor(entry.first, entry.first == "Skin_of_head" ? 0xff00dd00u : 0xffdd0000u);
    }
    vtk->setModelLandmarks(model.metadata().landmarks(), model.fem(), true);
    display.AddGroupOfPoints(vtk->getLandmarkMesh(), landmarksName, true, 12.0, "ActiveLandmarks", LANDMARKS, true,
                             false);
    display.SetObjectColor(landmarksName, 0xff0000ffu);
}

inline void setSkinsVisible(morva::VtkDisplay& display, bool visible)
{
    for (auto& entry : *display.GetDisplayActors())
        if (isSkin(entry.first))
            display.SetActorVisible(entry.first, visible);
}

} // namespace displaytest
