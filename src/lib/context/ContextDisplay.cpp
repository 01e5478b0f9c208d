// The context's display loading: model parts as named actors of the 3D view, environment
// models, and the view commands it forwards.
#include "context/Context.h"

#include "core/Log.h"

#include "display/VtkDisplayActor.h"
#include "display/vtkInternalOpenGLRenderWindow.h"

#include "korpo/EnvironmentModels.h"
#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"

#include "ontobase/ontobase.h"

#include <vtkMath.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

namespace morva {

namespace {

// Opens a log line that doneLine closes. The loaders call the pair around their work, so an
// exception in between leaves the log with a start and no matching end.
void startLine(const char* text)
{
    qCInfo(morvaApp()).noquote().nospace() << START << text;
}

void doneLine()
{
    qCInfo(morvaApp()).noquote().nospace() << DONE;
}

// Three draws between 0.4 and 1.0.
void randomColour(double& first, double& second, double& third)
{
    // The draws come from VTK's shared random sequence, so their order matters: after a fixed seed
    // the same calls give the same colours again. The lower bound of 0.4 keeps each channel away
    // from black.
    first = vtkMath::Random(0.4, 1.0);
    second = vtkMath::Random(0.4, 1.0);
    third = vtkMath::Random(0.4, 1.0);
}

} // namespace

// The Qt object name serves as the actor's name, with "full_model" as the fallback when it is
// empty. createActorFullKORPO and DeselectBoneElements both ask here, so they address the same
// actor as long as the object name does not change in between.
std::string Context::fullModelActorName() const
{
    const std::string name = objectName().toStdString();
    return name.empty() ? "full_model" : name;
}

void Context::createActorFullKORPO()
{
    startLine("Loading FE model to visualize...");
    const std::string name = fullModelActorName();
    korpo::FEModelVTK* vtk = m_project.model().fem().getFEModelVTK();
    m_display.AddVtkPointSet(vtk->getVTKMesh(), name, true, FULL_MODEL, true, true);
    // The name is kept as it was at creation, so reloadVisualization can remove this actor even if
    // the object has been renamed since.
    m_createdActorNames.push_back(name);
    // Set after the actor has been added: an exception above leaves the flag as it was, and after
    // a reload, which clears it first, the next load tries again.
    fullModelLoaded = true;
    doneLine();
}

void Context::createEntityActorsFromKORPO()
{
    startLine("Loading entities of the FE model to visualize...");
    korpo::FEModel& fem = m_project.model().fem();
    korpo::FEModelVTK* vtk = fem.getFEModelVTK();
    const korpo::Entities& entities = m_project.model().metadata().entities();
    // The entity meshes are rebuilt when their number differs from the number of entities, for
    // example 4 meshes for 5 entities; with equal numbers the existing meshes are reused.
    if (vtk->getEntityMeshes().size() != entities.size())
        vtk->setMeshAsEntities(entities, fem, false);
    // Seeding with a constant before the loop makes the colours repeatable: the same entities in
    // the same order get the same colours on every load.
    vtkMath::RandomSeed(7);
    for (const auto& [name, mesh] : vtk->getEntityMeshes()) {
        m_display.AddVtkPointSet(mesh, name, true, ENTITIES, true, true);
        double blue, green, red;
        // The first draw goes to blue and the third to red, the reverse of the generic metadata
        // loader. Swapping the arguments would change the colour of each entity.
        randomColour(blue, green, red);
        m_display.SetObjectColor(name, float(red), float(green), float(blue), 1.0f);
        m_createdActorNames.push_back(name);
    }
    entitiesLoaded = true;
    doneLine();
}

// Shows landmarks as two point groups, one drawn on the full mesh and one on the separate landmark
// mesh. Both belong to the group "ActiveLandmarks" and share one colour, and each has its own name
// in the created list so that a reload removes both.
void Context::createLandmarkActorsFromKORPO()
{
    startLine("Loading landmarks of the FE model to visualize...");
    korpo::FEModel& fem = m_project.model().fem();
    korpo::FEModelVTK* vtk = fem.getFEModelVTK();
    // Landmarks are set again on every call, without the count check that entities and generic
    // metadata use, so the two groups below start from the current metadata.
    vtk->setModelLandmarks(m_project.model().metadata().landmarks(), fem, false);
    const unsigned colour = m_display.highlighters.landmarkColor;
    m_display.AddGroupOfPoints(vtk->getVTKMesh(), full_mesh_landmark_points, true, m_display.pointRadius,
                               "ActiveLandmarks", LANDMARKS, true, true, vtk);
    m_createdActorNames.push_back(full_mesh_landmark_points);
    m_display.SetObjectColor(full_mesh_landmark_points, colour);
    m_display.AddGroupOfPoints(vtk->getLandmarkMesh(), full_mesh_landmark_positions, true, m_display.pointRadius,
                               "ActiveLandmarks", LANDMARKS, true, true);
    m_createdActorNames.push_back(full_mesh_landmark_positions);
    m_display.SetObjectColor(full_mesh_landmark_positions, colour);
    landmarksLoaded = true;
    doneLine();
}

void Context::createGenericMetadataActorsFromKORPO()
{
    startLine("Loading named metadata of the FE model to visualize...");
    korpo::FEModel& fem = m_project.model().fem();
    korpo::FEModelVTK* vtk = fem.getFEModelVTK();
    const auto& generic = m_project.model().metadata().genericmetadatas();
    if (vtk->getGenericMetadataMeshes().size() != generic.size())
        vtk->setMeshAsGenericMetadatas(generic, fem, false);
    // The same seed as for entities, so the two loaders run through the same sequence. The first
    // value drawn here becomes a red, while for the first entity it became a blue.
    vtkMath::RandomSeed(7);
    for (const auto& [name, mesh] : vtk->getGenericMetadataMeshes()) {
        m_display.AddVtkPointSet(mesh, name, true, GENERIC_METADATA, true, true);
        m_display.UpdateActor(name);
        // The metadata's points are marked too, small, in the metadata's colour.
        const std::string highlight = m_display.HighlightPoints(
            name, true, m_display.pointRadius / m_display.pointRadiusDivisor, false, std::string(), false);
        double red, green, blue;
        randomColour(red, green, blue);
        m_display.SetObjectColor(name, float(red), float(green), float(blue), 1.0f);
        m_display.SetObjectColor(highlight, float(red), float(green), float(blue), 1.0f);
        m_createdActorNames.push_back(name);
    }
    // Runs after the loop and does not depend on it, so the overlay mode is switched on even when
    // there is no generic metadata.
    m_display.ActivateDisplayMode(OVERLAYS);
    genericMetadataLoaded = true;
    doneLine();
}

// The body of the display task. It builds the requested kinds of actor in a fixed order, then
// refreshes the view and emits visDataLoaded once for all of them, even when all four arguments
// are false.
void Context::doLoadDataIntoDisplay(bool full, bool entities, bool landmarks, bool generic)
{
    if (full)
        createActorFullKORPO();
    if (entities)
        createEntityActorsFromKORPO();
    if (landmarks)
        createLandmarkActorsFromKORPO();
    if (generic)
        createGenericMetadataActorsFromKORPO();
    m_display.Refresh(false);
    emit visDataLoaded();
}

void Context::loadDataIntoDisplay(bool loadFullMesh, bool loadEntities, bool loadLandmarks, bool loadGenericMetadatas,
                                  bool forceReload)
{
    guarded([&] {
        // With no model there is nothing to draw, so the flags just record what was asked for.
        // reloadVisualization reads them later, and the chosen parts appear once a model is there.
        if (m_project.model().empty()) {
            fullModelLoaded = loadFullMesh;
            entitiesLoaded = loadEntities;
            landmarksLoaded = loadLandmarks;
            genericMetadataLoaded = loadGenericMetadatas;
            m_display.Refresh(false);
            emit visDataLoaded();
            return;
        }
        korpo::FEModelVTK* vtk = m_project.model().fem().getFEModelVTK();
        const korpo::Metadata& metadata = m_project.model().metadata();
        // A part is loaded when it is requested and either forced or not yet loaded. With
        // loadFullMesh true, forceReload false and fullModelLoaded true this gives false, and the
        // existing actor stays.
        const bool full = loadFullMesh && (forceReload || !fullModelLoaded);
        // Entities have one more trigger: a mesh count that no longer matches the metadata. With
        // the flag set, 5 meshes and 6 entities, they are loaded again.
        const bool entities = loadEntities && (forceReload || !entitiesLoaded ||
                                               vtk->getEntityMeshes().size() != metadata.entities().size());
        const bool landmarks = loadLandmarks && (forceReload || !landmarksLoaded);
        const bool generic =
            loadGenericMetadatas && (forceReload || !genericMetadataLoaded ||
                                     vtk->getGenericMetadataMeshes().size() != metadata.genericmetadatas().size());
        // The four decisions are captured by value because these locals are gone when the task
        // runs on another thread. No change signal is flagged, since drawing leaves the project's
        // data as it was.
        performAsynchronousOperation([=] { doLoadDataIntoDisplay(full, entities, landmarks, generic); }, false, false,
                                     false, false, false);
    });
}

void Context::reloadVisualization()
{
    if (deferredBesideTask([=] { reloadVisualization(); }))
        return;
    guarded([&] {
        // No flag set means nothing was shown or asked for, so there is nothing to rebuild.
        if (!fullModelLoaded && !entitiesLoaded && !landmarksLoaded && !genericMetadataLoaded)
            return;
        // The display task reads the point radius, which this same model change recomputes.
        updateLengthsForUnit();
        // The old actors go before the list is cleared, as the list is the record of which actors
        // belong to the model. Environment actors are not entered in it and so survive a reload.
        for (const std::string& name : m_createdActorNames)
            m_display.RemoveActor(name, true);
        m_createdActorNames.clear();
        // Copied before the flags are cleared, because the copies are the request for the new
        // load.
        const bool full = fullModelLoaded, entities = entitiesLoaded, landmarks = landmarksLoaded,
                   generic = genericMetadataLoaded;
        // Without this reset loadDataIntoDisplay would take the parts for loaded and skip them. If
        // full and landmarks were set, the copies are true, the flags are now false, and both
        // parts are built again.
        fullModelLoaded = entitiesLoaded = landmarksLoaded = genericMetadataLoaded = false;
        loadDataIntoDisplay(full, entities, landmarks, generic, false);
    });
}

void Context::reloadDisplay()
{
    reloadVisualization();
}

void Context::reloadLandmarkDisplay()
{
    guarded([&] {
        if (m_project.model().empty()) {
            // Records landmarks as the sole part wanted, so a reload after a model arrives starts
            // with them alone.
            fullModelLoaded = entitiesLoaded = genericMetadataLoaded = false;
            landmarksLoaded = true;
            m_display.Refresh(false);
            emit visDataLoaded();
            return;
        }
        // Goes straight to the loader and past the check of landmarksLoaded, so landmarks are
        // built even when they are already marked as loaded.
        performAsynchronousOperation([this] { doLoadDataIntoDisplay(false, false, true, false); }, false, false, false,
                                     false, false);
    });
}

// Adds the environment models that have no actor yet and leaves existing actors untouched. With
// three models of which two are displayed, one actor is added.
void Context::createEnvironment()
{
    if (deferredBesideTask([=] { createEnvironment(); }))
        return;
    guarded([&] {
        korpo::EnvironmentModels& environment = m_project.environment();
        // An empty environment also has to switch its display mode off, since an earlier call may
        // have switched it on.
        if (environment.getNumberenvironment() == 0) {
            m_display.DeactivateDisplayMode(ENVIRONMENT);
            m_display.Refresh(false);
            return;
        }
        startLine("Loading environment to visualize...");
        for (const std::string& name : environment.getListNames()) {
            if (m_display.HasActor(name))
                continue;
            korpo::EnvironmentModel* model = environment.getEnvironmentModel(name);
            if (!model)
                continue;
            m_display.AddVtkPointSet(model->fem().getFEModelVTK()->getVTKMesh(), name, true, ENVIRONMENT, false, true);
            m_display.SetObjectColor(name, environmentColor);
            // A new actor starts without the placement stored in its model, so scale, rotation and
            // translation are copied from there to the view.
            const auto& s = model->getScale();
            const auto& r = model->getRotation();
            const auto& t = model->getTranslation();
            m_display.SetActorScale(name, s[0], s[1], s[2]);
            m_display.SetActorRotation(name, r[0], r[1], r[2]);
            m_display.SetActorTranslation(name, t[0], t[1], t[2]);
        }
        m_display.ActivateDisplayMode(ENVIRONMENT);
        doneLine();
        m_display.Refresh(false);
    });
}

void Context::updateLengthsForUnit()
{
    guarded([&] {
        const double metre = units::UnitTraits<units::Length>::getValueAt(units::Length::m);
        const double model = units::UnitTraits<units::Length>::getValueAt(m_project.model().metadata().lengthUnit());
        // Converts a base size into the model's length unit. If the metre has the value 1 and the
        // model's unit 0.001, the factor is 1000 and a base radius of 0.005 becomes 5. The base
        // values stay unchanged, so repeated calls do not accumulate.
        m_display.pointRadius = m_display.basePointRadius * metre / model;
        m_display.normalLength = m_display.baseNormalLength * metre / model;
    });
}

void Context::updateModelVTKRepresentation()
{
    if (deferredBesideTask([=] { updateModelVTKRepresentation(); }))
        return;
    guarded([&] {
        if (m_project.model().empty())
            return;
        m_project.model().fem().updateVTKRepresentation();
        // With normals on, the setting is applied again through ShowNormals, which makes its own
        // background request; otherwise a plain render is enough.
        if (m_display.GetRenderNormals())
            ShowNormals(true);
        else
            m_display.Render();
    });
}

// ---------------------------------------------------------------- view commands

void Context::BlankSelectedElements()
{
    // Goes through the task queue although it is a single call on the view, so that it does not
    // run beside a task that is changing the same view.
    guarded([&] {
        performAsynchronousOperation([this] { m_display.BlankSelectedElements(); }, false, false, false, false, false);
    });
}

void Context::Unblank(bool unblankAll)
{
    guarded([&] {
        performAsynchronousOperation([this, unblankAll] { m_display.Unblank(unblankAll); }, false, false, false, false,
                                     false);
    });
}

void Context::ShowNormals(bool show)
{
    guarded([&] {
        performAsynchronousOperation(
            [this, show] {
                auto window = m_display.GetRenderWindow();
                // A missing window passes this test and the setting is still stored. The warning
                // and early return apply when a window exists and reports no OpenGL 3.2 support,
                // whether normals are being turned on or off.
                if (window && !window->contextSupportsOpenGL32) {
                    qCWarning(morvaApp()).noquote().nospace()
                        << "Displaying normals requires a graphics hardware supporting OpenGL standard version 3.2. "
                           "Such hardware was not detected, we apologize for the inconvenience.";
                    return;
                }
                m_display.SetRenderNormals(show);
            },
            false, false, false, false, false);
    });
}

void Context::ExportSelectedElements(QUrl exportFolder)
{
    guarded([&] {
        std::string path;
        if (!localPath(exportFolder, "Export selected elements", path))
            return;
        // The task works on its own copy of the entities, taken at the time of the request. The
        // shared pointer keeps the copy alive after this call returns, and copying the task does
        // not copy the entities again.
        auto entities = std::make_shared<korpo::Entities>(m_project.model().metadata().entities());
        performAsynchronousOperation(
            [this, path, entities] {
                // The task needs its own handler: guarded covers the making of the request and has
                // normally returned by the time the pool runs this.
                try {
                    korpo::FEModel& fem = m_project.model().fem();
                    fem.getFEModelVTK()->writeSelectedElements(path, *entities, fem);
                } catch (const std::exception& e) {
                    qCCritical(morvaApp()).noquote().nospace()
                        << "Selected elements not exported to " << path << ": " << e.what();
                }
            },
            false, false, false, false, false);
    });
}

void Context::DeselectBoneElements()
{
    if (deferredBesideTask([=] { DeselectBoneElements(); }))
        return;
    guarded([&] {
        korpo::FEModel& fem = m_project.model().fem();
        // Element ids are gathered by dimension, 1D, 2D and 3D, over all bone entities, and then
        // deselected in one call. An element that belongs to two groups is listed twice.
        korpo::VId e1, e2, e3;
        for (const auto& [name, entity] : m_project.model().metadata().entities()) {
            if (!ontobase::isBone(name))
                continue;
            for (korpo::Id g : entity.get_groupElement3D())
                for (korpo::Id e : fem.getGroupElements3D(g))
                    e3.push_back(e);
            for (korpo::Id g : entity.get_groupElement2D())
                for (korpo::Id e : fem.getGroupElements2D(g))
                    e2.push_back(e);
            for (korpo::Id g : entity.get_groupElement1D())
                for (korpo::Id e : fem.getGroupElements1D(g))
                    e1.push_back(e);
        }
        fem.getFEModelVTK()->deselectElementsByEid(e1, e2, e3);
        // The actor that shows the model, whatever its name.
        m_display.UpdateActor(fullModelActorName());
    });
}

bool Context::isSomethingSelected()
{
    // Stops at the first actor that has selected cells or is selected as a whole, so an actor with
    // 0 selected cells can still count. Null entries are skipped.
    for (const auto& [name, actor] : *m_display.GetDisplayActors())
        if (actor && (actor->GetNoSelectedCells() > 0 || actor->GetIsSelected()))
            return true;
    qCInfo(morvaApp()).noquote().nospace() << WARNING << "No element displayed";
    return false;
}

} // namespace morva
