/*
 * Keeps a registry of named actors and turns it into the scene that the render window draws.
 * Actors enter through AddActor or through the methods that wrap data sets, point groups and axes,
 * and each carries mode bits that are matched against the current display mode. Adding or removing
 * actors and changing the mode draw nothing yet: Refresh has setupScene collect the matching
 * actors, hands them to the window and asks for a frame. While a background task blocks rendering,
 * Refresh only notes the request and UnblockRendering makes up for it. Nothing can be drawn before
 * setFrameBuffer has supplied a window.
 */
#include "display/VtkDisplay.h"

#include <algorithm>

#include <QFutureWatcher>
#include <QVTKInteractor.h>

#include <vtkAppendPolyData.h>
#include <vtkAxesActor.h>
#include <vtkBitArray.h>
#include <vtkCellData.h>
#include <vtkMath.h>
#include <vtkCamera.h>
#include <vtkDataSetSurfaceFilter.h>
#include <vtkEventQtSlotConnect.h>
#include <vtkGlyph3DMapper.h>
#include <vtkLookupTable.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>
#include <vtkUnstructuredGrid.h>

#include "core/Log.h"
#include "display/QVTKFrameBufferObjectItem.h"
#include "display/vtkMousePickStyleMORVA.h"
#include "display/VtkDisplayActor.h"
#include "display/vtkInternalOpenGLRenderWindow.h"
#include "korpo/FEModelVTK.h"
#include "korpo/vtkSelectionTools.h"

namespace morva {

const std::string full_mesh_landmark_points = "full_mesh_landmark_points";
const std::string full_mesh_landmark_positions = "full_mesh_landmark_positions";
const std::string elemColorIndex = "elemColorIndex";
const std::string morva_cur_selection_box = "morva_cur_selection_box";
const std::string LMB = "LMB";
const std::string LMBD = "LMBD";
const std::string MMB = "MMB";
const std::string MMBD = "MMBD";
const std::string MW = "MW";
const std::string RMB = "RMB";
const std::string RMBD = "RMBD";

// The order is that in which vtkAxesActor lists its shafts and tips, because AddAxesActor pairs
// them by index. The first suffix also stands for the whole frame: HasFrame and RemoveActor look
// for it.
const std::string VtkDisplay::axisPartsNameSuffix[6] = {"_XShaft", "_YShaft", "_ZShaft", "_XTip", "_YTip", "_ZTip"};

namespace {

// The parts of an axes actor hold each other; an actor leaving the registry drops its hold on the
// others, or the group keeps itself alive (with its mappers and data) after the last part is gone.
void releaseParts(VtkDisplayActor* actor)
{
    actor->GetOtherParts()->clear();
}

// AddActor calls itself for the normals actor with the mode NORMALS, so NORMALS must not share a
// bit with these two modes, or normals would be made of normals without end.
bool hasNormalsMode(unsigned int mode)
{
    return (mode & (FULL_MODEL | ENTITIES)) != 0;
}

// The window holds the interactor and the interactor holds the style, so both live on when the
// local pointers end. QVTKInteractor takes its timers from Qt, so no event loop of VTK's own has
// to run.
void installInteractor(VtkDisplay* display, vtkRenderWindow* window, vtkRenderer* renderer)
{
    auto style = vtkSmartPointer<vtkMousePickStyleMORVA>::New();
    style->SetPickingType(0, false, false, false);
    style->SetParentDisplay(display);
    style->SetDefaultRenderer(renderer);
    auto interactor = vtkSmartPointer<QVTKInteractor>::New();
    interactor->SetRenderWindow(window);
    interactor->Initialize();
    interactor->SetInteractorStyle(style);
    window->SetInteractor(interactor);
}

} // namespace

VtkDisplay::VtkDisplay(QObject* parent)
    : QObject(parent), slotConnector(vtkSmartPointer<vtkEventQtSlotConnect>::New()),
      globalClipPlane(vtkSmartPointer<vtkPlane>::New()),
      selectionTools(vtkSmartPointer<korpo::vtkSelectionTools>::New())
{
    // Made only to ask for its default array names. The filter in AddVtkPointSet writes its id
    // arrays under the same names, which lets a surface cell or point be traced back to the grid
    // it came from.
    auto surface = vtkSmartPointer<vtkDataSetSurfaceFilter>::New();
    originalCellIdsArrayName = surface->GetOriginalCellIdsName();
    originalPointIdsArrayName = surface->GetOriginalPointIdsName();
    emit displayModeChanged();
}

VtkDisplay::~VtkDisplay()
{
    slotConnector->Disconnect();
    RemoveAllActors();
}

// Gives null for an unknown name. The pointer is not a reference of its own: it holds only as long
// as the registry or another owner keeps the actor.
VtkDisplayActor* VtkDisplay::findActor(const std::string& name) const
{
    auto it = displayActors.find(name);
    return it == displayActors.end() ? nullptr : it->second.Get();
}

vtkSmartPointer<vtkInternalOpenGLRenderWindow> VtkDisplay::GetRenderWindow() const
{
    return renderWindow;
}

vtkSmartPointer<vtkCamera> VtkDisplay::GetCamera() const
{
    return camera;
}

// False both before a window exists and while a background task blocks rendering.
bool VtkDisplay::canRender() const
{
    return renderWindow && !renderWindow->renderingBlocked;
}

// ---------------------------------------------------------------- registry

void VtkDisplay::AddActor(vtkSmartPointer<VtkDisplayActor> actor, std::string name, bool persistent, unsigned int mode,
                          bool pickable, bool resetCamera)
{
    if (!actor)
        return;
    actor->SetName(name);
    actor->SetDisplayMode(mode);
    actor->SetIsSelected(false);
    vtkProperty* property = actor->GetProperty();
    double rgb[3];
    property->GetColor(rgb);
    // The colour and opacity that the actor has on being added become its base colour.
    // SetDisplayModeOpacity later writes the opacity to both places, so that they stay in step.
    actor->SetBaseColor(vtkColor4d(rgb[0], rgb[1], rgb[2], property->GetOpacity()));
    // A data set that is already there is kept: for a grid, the mapper holds only the extracted
    // surface, which must not take the grid's place.
    if (!actor->GetOriginalDataSet() && actor->GetMapper())
        actor->SetOriginalDataSet(vtkPointSet::SafeDownCast(actor->GetMapper()->GetInput()));
    actor->SetPickable(pickable);
    actor->SetIsPersistent(persistent);
    property->SetEdgeVisibility(renderEdges);
    // A name stands for one actor, so adding under a name in use replaces the old actor, whose
    // links to its parts are cut. Adding the same actor again leaves its links alone.
    vtkSmartPointer<VtkDisplayActor>& entry = displayActors[name];
    if (entry && entry != actor)
        releaseParts(entry);
    entry = actor;
    // The flag is only raised here, never lowered, so that an earlier request for a camera reset
    // stands until setupScene serves it.
    if (resetCamera)
        resetCameraPending = true;
    if (renderWindow && pickable)
        renderWindow->pickBuffersCurrent = false;
    if (renderNormals && hasNormalsMode(mode)) {
        actor->GetMapper()->Update();
        // The normals become an actor of their own under the owner's name plus "_normals". They
        // take over its persistence, so that RemoveNonpersistentActors treats both alike, and they
        // cannot be picked.
        vtkSmartPointer<VtkDisplayActor> normals = renderActorsNormal(actor);
        AddActor(normals, normals->GetName(), persistent, NORMALS, false, resetCamera);
    }
}

void VtkDisplay::AddActor(vtkSmartPointer<VtkDisplayActor> actor, std::string name, bool persistent, DISPLAY_MODE mode,
                          bool pickable, bool resetCamera)
{
    AddActor(actor, std::move(name), persistent, static_cast<unsigned int>(mode), pickable, resetCamera);
}

// Shows a grid by its extracted outer surface and polygon data as it is. The actor remembers the
// data set passed in, not the surface made from it.
void VtkDisplay::AddVtkPointSet(vtkPointSet* pointSet, std::string name, bool persistent, unsigned int mode,
                                bool pickable, bool resetCamera)
{
    auto actor = vtkSmartPointer<VtkDisplayActor>::New();
    if (pointSet && pointSet->GetDataObjectType() == VTK_UNSTRUCTURED_GRID) {
        auto surface = vtkSmartPointer<vtkDataSetSurfaceFilter>::New();
        // The surface carries the ids of the grid cells and points it was made from; without them
        // a hit on the surface could not be matched to the mesh.
        surface->PassThroughCellIdsOn();
        surface->PassThroughPointIdsOn();
        // Level 0 draws a nonlinear face as its flat linear counterpart, without its mid-edge
        // points, which keeps the number of triangles low.
        surface->SetNonlinearSubdivisionLevel(0);
        surface->SetInputData(pointSet);
        auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
        mapper->SetInputConnection(surface->GetOutputPort());
        actor->SetMapper(mapper);
    } else if (pointSet && pointSet->GetDataObjectType() == VTK_POLY_DATA) {
        auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
        mapper->SetInputData(static_cast<vtkPolyData*>(pointSet));
        actor->SetMapper(mapper);
    }
    // A new actor shows its own colour: the data set's active scalars (another actor's selection
    // array, say) must not colour it.
    if (actor->GetMapper())
        actor->GetMapper()->ScalarVisibilityOff();
    // UpdateActor counts the selection arrays on this data set, so it has to be the one that the
    // selection is written to.
    actor->SetOriginalDataSet(pointSet);
    AddActor(actor, std::move(name), persistent, mode, pickable, resetCamera);
}

void VtkDisplay::AddVtkPointSet(vtkPointSet* pointSet, std::string name, bool persistent, DISPLAY_MODE mode,
                                bool pickable, bool resetCamera)
{
    AddVtkPointSet(pointSet, std::move(name), persistent, static_cast<unsigned int>(mode), pickable, resetCamera);
}

void VtkDisplay::AddVtkPointSet(vtkPointSet* pointSet, vtkLookupTable* lut, std::string name, bool persistent,
                                DISPLAY_MODE mode, bool pickable, bool resetCamera)
{
    AddVtkPointSet(pointSet, name, persistent, mode, pickable, resetCamera);
    VtkDisplayActor* actor = findActor(name);
    if (!actor || !actor->GetMapper() || !lut)
        return;
    // Whole cell values then pick the table's entries one to one: with 5 colours the range is 0 to
    // 4, and the value 3 gets entry 3.
    actor->GetMapper()->SetScalarRange(0, lut->GetNumberOfColors() - 1);
    actor->GetMapper()->SetLookupTable(lut);
    actor->GetMapper()->SetScalarModeToUseCellData();
    // AddVtkPointSet has just switched the scalars off for the new mapper, so this must come after
    // it.
    actor->GetMapper()->ScalarVisibilityOn();
}

void VtkDisplay::AddGroupOfPoints(vtkDataSet* points, std::string name, bool persistent, double radius,
                                  std::string maskArrayName, DISPLAY_MODE mode, bool pickable, bool resetCamera,
                                  korpo::FEModelVTK* feModel)
{
    // A model takes precedence: its mesh replaces whatever points were passed.
    if (feModel)
        points = feModel->getVTKMesh();
    if (!points)
        return;
    // Before a window exists OpenGL 3.2 is assumed. Later the flag is the one that the framebuffer
    // renderer sets on its first frame, so a group keeps the form chosen when it was added.
    const bool gl32 = !renderWindow || renderWindow->contextSupportsOpenGL32;
    if (gl32) {
        vtkSmartPointer<vtkGlyph3DMapper> mapper = highlighters.AllPoints(points, radius);
        mapper->ScalarVisibilityOff();
        if (!maskArrayName.empty()) {
            mapper->MaskingOn();
            mapper->SetMaskArray(maskArrayName.c_str());
        }
        auto actor = vtkSmartPointer<VtkDisplayActor>::New();
        actor->SetMapper(mapper);
        actor->SetFEModelWithLandmarkInfo(feModel);
        actor->SetIsGroupOfPoints(true);
        AddActor(actor, name, persistent, mode, pickable, resetCamera);
        return;
    }
    auto append = vtkSmartPointer<vtkAppendPolyData>::New();
    // The empty input keeps the filter valid when the mask lets no point through:
    // vtkAppendPolyData needs at least one input.
    append->AddInputData(vtkSmartPointer<vtkPolyData>::New());
    // When no bit array has this name the mask is null and every point gets a sphere. The spheres
    // are fixed geometry, so a later change of the mask shows only after the group is added again.
    auto* mask = vtkBitArray::SafeDownCast(points->GetPointData()->GetArray(maskArrayName.c_str()));
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
        if (mask && mask->GetValue(i) != 1)
            continue;
        auto sphere = vtkSmartPointer<vtkSphereSource>::New();
        sphere->SetRadius(radius);
        // Kept coarse because each point adds a whole sphere of its own to the geometry, where the
        // glyph mapper above draws one shape many times.
        sphere->SetThetaResolution(6);
        sphere->SetPhiResolution(6);
        sphere->SetCenter(points->GetPoint(i));
        sphere->Update();
        auto copy = vtkSmartPointer<vtkPolyData>::New();
        copy->DeepCopy(sphere->GetOutput());
        append->AddInputData(copy);
    }
    append->Update();
    AddVtkPointSet(append->GetOutput(), name, persistent, mode, pickable, resetCamera);
    if (VtkDisplayActor* actor = findActor(name)) {
        actor->SetFEModelWithLandmarkInfo(feModel);
        actor->SetIsGroupOfPoints(true);
    }
}

void VtkDisplay::AddAxesActor(vtkSmartPointer<vtkAxesActor> axes, std::string name, bool persistent, bool resetCamera)
{
    vtkActor* parts[6] = {};
    axes->GetBounds(); // builds the parts' geometry
    auto props = vtkSmartPointer<vtkPropCollection>::New();
    axes->GetActors(props);
    std::vector<vtkSmartPointer<VtkDisplayActor>> made;
    vtkCollectionSimpleIterator it;
    props->InitTraversal(it);
    for (int i = 0; i < 6; ++i) {
        parts[i] = vtkActor::SafeDownCast(props->GetNextProp(it));
        if (!parts[i] || !parts[i]->GetMapper())
            continue;
        const std::string partName = name + axisPartsNameSuffix[i];
        parts[i]->GetMapper()->Update();
        AddVtkPointSet(vtkPointSet::SafeDownCast(parts[i]->GetMapper()->GetInput()), partName, persistent, FRAMES, true,
                       resetCamera);
        VtkDisplayActor* part = findActor(partName);
        if (!part)
            continue;
        vtkProperty* property = parts[i]->GetProperty();
        // The part now shares the property of the axes actor's part. AddActor took the base colour
        // from the property replaced here, so the colour is set once more below.
        part->SetProperty(property);
        SetObjectColor(partName, static_cast<float>(property->GetColor()[0]),
                       static_cast<float>(property->GetColor()[1]), static_cast<float>(property->GetColor()[2]),
                       static_cast<float>(property->GetOpacity()));
        part->SetParentAxesActor(axes);
        // The mapper's geometry lies in the part's own frame; these four settings put it where the
        // axes actor shows it.
        part->SetScale(parts[i]->GetScale());
        part->SetPosition(parts[i]->GetPosition());
        part->SetOrientation(parts[i]->GetOrientation());
        part->SetUserTransform(parts[i]->GetUserTransform());
        made.emplace_back(part);
    }
    // Each part lists the others, five for a complete frame, so that RemoveActor can reach the
    // whole group from the first shaft. The parts thereby keep each other alive until releaseParts
    // empties the lists.
    for (auto& part : made)
        for (auto& other : made)
            if (other != part)
                part->AddPart(other);
    resetCameraPending = resetCamera;
}

// Takes the name of an actor or the base name of a frame: "F" is not registered itself, but
// "F_XShaft" is, and its list leads to the other parts. An unknown name is ignored.
void VtkDisplay::RemoveActor(const std::string& name, bool removeDependentActors)
{
    auto it = displayActors.find(name);
    if (it == displayActors.end()) {
        auto shaft = displayActors.find(name + axisPartsNameSuffix[0]);
        if (shaft == displayActors.end())
            return;
        vtkSmartPointer<VtkDisplayActor> part = shaft->second;
        // The names are copied before the first removal, because removing a part empties its list
        // of other parts.
        std::vector<std::string> names;
        for (auto& other : *part->GetOtherParts())
            names.push_back(other->GetName());
        names.push_back(part->GetName());
        for (const auto& n : names)
            if (displayActors.count(n))
                RemoveActor(n, true);
        return;
    }
    // This reference keeps the actor alive past its registry entry: its highlights and its name
    // are still needed below.
    vtkSmartPointer<VtkDisplayActor> actor = it->second;
    if (removeDependentActors) {
        // A dependant goes only if the registry still holds that very actor under its name;
        // another actor that has since taken the name stays. The comparison with the actor itself
        // keeps the recursion from running in a circle.
        for (const auto& dependant :
             {actor->GetPointHighlights(), actor->GetSelectedPointHighlights(), actor->GetNormalHighlights()})
            if (dependant && dependant != actor && findActor(dependant->GetName()) == dependant.Get())
                RemoveActor(dependant->GetName(), true);
    }
    releaseParts(actor);
    displayActors.erase(actor->GetName());
}

// Persistent actors go too. Every actor's links are cut before the registry is cleared, so that
// the parts of a frame do not outlive it by holding each other.
void VtkDisplay::RemoveAllActors()
{
    for (auto& entry : displayActors)
        releaseParts(entry.second);
    displayActors.clear();
    // The selected index refers to this list, so the two are reset together.
    highlighters.selectionBoxes.clear();
    highlighters.selectedBox = -1;
}

void VtkDisplay::RemoveNonpersistentActors()
{
    // RemoveActor erases from the map, so the names are gathered before anything is removed. A
    // name may already have gone as another actor's dependant when its turn comes; RemoveActor
    // then does nothing.
    std::vector<std::string> names;
    for (const auto& entry : displayActors)
        if (!entry.second->GetIsPersistent())
            names.push_back(entry.first);
    for (const auto& name : names)
        RemoveActor(name, true);
}

bool VtkDisplay::HasActor(std::string name) const
{
    return displayActors.count(name) != 0;
}

bool VtkDisplay::HasFrame(std::string name) const
{
    return HasActor(name + axisPartsNameSuffix[0]);
}

// Needs both the actor's own visibility and a mode bit in common with the current mode. It does
// not consider that setupScene leaves out a highlight whose owner is not drawn.
bool VtkDisplay::IsActorVisible(std::string name) const
{
    VtkDisplayActor* actor = findActor(name);
    return actor && actor->GetVisibility() && (actor->GetDisplayMode() & displayMode) != 0;
}

QStringList VtkDisplay::GetSelectedActorNames() const
{
    QStringList names;
    for (const auto& entry : displayActors)
        if (entry.second->GetIsSelected())
            names << QString::fromStdString(entry.first);
    return names;
}

// Brings the actor's selection counts back in line with the bit arrays on its data set, for use
// after these were changed directly. A missing array leaves the matching count untouched.
void VtkDisplay::UpdateActor(std::string name)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor)
        return;
    if (actor->GetMapper())
        actor->GetMapper()->Update();
    vtkPointSet* data = actor->GetOriginalDataSet();
    if (!data)
        return;
    const auto ones = [](vtkBitArray* bits) {
        int n = 0;
        for (vtkIdType i = 0; i < bits->GetNumberOfTuples(); ++i)
            n += bits->GetValue(i) == 1;
        return n;
    };
    if (vtkBitArray* points =
            vtkBitArray::SafeDownCast(data->GetPointData()->GetArray(korpo::FEModelVTK::selectedPointsName))) {
        // The count is cleared before the full number of set bits is reported: the bits 1, 0, 1
        // report 2 selected points.
        actor->AllPointsDeselected();
        actor->PointsSelected(ones(points));
    }
    if (vtkBitArray* cells =
            vtkBitArray::SafeDownCast(data->GetCellData()->GetArray(korpo::FEModelVTK::selectedCellsName))) {
        actor->AllCellsDeselected();
        actor->CellsSelected(ones(cells));
    }
}

// ---------------------------------------------------------------- display modes

void VtkDisplay::SetDisplayMode(unsigned int mode)
{
    displayMode = mode;
    emit displayModeChanged();
}

void VtkDisplay::ActivateDisplayMode(unsigned int bits)
{
    displayMode |= bits;
    emit displayModeChanged();
}

void VtkDisplay::DeactivateDisplayMode(unsigned int bits)
{
    // Clears only the given bits: from mode 6, the bits 2 leave mode 4.
    displayMode &= ~bits;
    emit displayModeChanged();
}

// One bit in common is enough for an actor to be changed, whether or not it is drawn at present.
// Actors added later are not affected.
void VtkDisplay::SetDisplayModeOpacity(unsigned int bits, float opacity)
{
    for (auto& entry : displayActors) {
        if ((entry.second->GetDisplayMode() & bits) == 0)
            continue;
        entry.second->GetProperty()->SetOpacity(opacity);
        entry.second->GetBaseColor()->SetAlpha(opacity);
    }
    // Only raised here, since other actors may be translucent as well; setupScene works the flag
    // out afresh for the next scene.
    if (renderWindow && opacity < 1.0f && (bits & displayMode) != 0)
        renderWindow->hasTranslucentActors = true;
}

// ---------------------------------------------------------------- normals

vtkSmartPointer<VtkDisplayActor> VtkDisplay::renderActorsNormal(vtkSmartPointer<VtkDisplayActor> actor)
{
    vtkMapper* mapper = actor->GetMapper();
    mapper->Update();
    auto* input = vtkPolyData::SafeDownCast(mapper->GetInputDataObject(0, 0));
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    if (input)
        surface->ShallowCopy(input);
    vtkDataArray* scalars = input ? input->GetCellData()->GetScalars() : nullptr;
    // Noted before CellNormals runs, because the active scalars are set again by this name
    // afterwards. A name that is not empty also means that the input is not null, on which the
    // code below relies.
    const std::string scalarName = scalars && scalars->GetName() ? scalars->GetName() : std::string();
    // The glyphs get their own shallow copy so the actor's own cell data keeps its arrays.
    vtkSmartPointer<vtkGlyph3DMapper> glyphs = highlighters.CellNormals(surface, normalLength / 3.0);
    if (!scalarName.empty())
        input->GetCellData()->SetActiveScalars(scalarName.c_str());
    else
        mapper->ScalarVisibilityOff();
    auto normals = vtkSmartPointer<VtkDisplayActor>::New();
    normals->SetMapper(glyphs);
    normals->SetName(actor->GetName() + "_normals");
    glyphs->ScalarVisibilityOff();
    // This link lets RemoveActor take the normals along with their owner, and lets setupScene hide
    // them with it.
    actor->SetNormalHighlights(normals);
    normals->SetVisibility(actor->GetVisibility());
    return normals;
}

void VtkDisplay::SetRenderNormals(QVariant value)
{
    renderNormals = value.toBool();
    if (!renderNormals) {
        // The removals change the map, so the names are gathered first.
        std::vector<std::string> names;
        for (auto& entry : displayActors)
            if (auto normals = entry.second->GetNormalHighlights())
                names.push_back(normals->GetName());
        for (const auto& name : names)
            RemoveActor(name, true);
        // The removed normals are still held by their owners; dropping these links lets them go.
        for (auto& entry : displayActors)
            entry.second->SetNormalHighlights(nullptr);
    } else if (renderWindow && !renderWindow->contextSupportsOpenGL32) {
        // Without OpenGL 3.2 the request is turned down: the flag goes back to false, and the
        // signal at the end lets listeners read the value that holds.
        renderNormals = false;
    } else {
        // The normals actors are collected first and added afterwards, so that the loop does not
        // run over a map that grows under it. Each one is paired with its owner's persistence.
        std::vector<std::pair<vtkSmartPointer<VtkDisplayActor>, bool>> made;
        for (auto& entry : displayActors)
            if (hasNormalsMode(entry.second->GetDisplayMode()) && entry.second->GetMapper())
                made.emplace_back(renderActorsNormal(entry.second), entry.second->GetIsPersistent());
        for (auto& m : made)
            AddActor(m.first, m.first->GetName(), m.second, NORMALS, false, false);
    }
    if (renderWindow)
        Refresh(false);
    emit renderNormalsChanged();
}

// ---------------------------------------------------------------- rendering control

void VtkDisplay::setFrameBuffer(QVTKFrameBufferObjectItem* fb)
{
    frameBuffer = fb;
    // Forgetting the old window makes initialize set up renderers and an interactor for the new
    // item. The camera is kept, so the view survives the change.
    renderWindow = nullptr;
    initialize();
}

void VtkDisplay::initialize()
{
    // Once a window is set this returns at once, which is why setupScene can call it for every
    // scene.
    if (renderWindow)
        return;
    if (!frameBuffer) {
        qCCritical(morvaApp).noquote() << "Rendering target for VtkDisplay not found in the QML definition. Check "
                                          "that the QML files (GUI) are valid.";
        return;
    }
    vtkSmartPointer<vtkInternalOpenGLRenderWindow> window = frameBuffer->GetRenderWindow();
    if (!window)
        return;
    renderWindow = window;
    auto mainRenderer = vtkSmartPointer<vtkRenderer>::New();
    auto pickableRenderer = vtkSmartPointer<vtkRenderer>::New();
    // Camera resets and the interactor's clipping-range updates run on the GUI thread; with a
    // tolerance of 0 VTK would ask the window for its depth-buffer size, an OpenGL call on a
    // thread that does not own the context.
    mainRenderer->SetNearClippingPlaneTolerance(0.001);
    // Qt Quick blends the item's texture: an opaque background keeps whatever lies behind the
    // item from showing through the view.
    mainRenderer->SetBackgroundAlpha(1.0);
    pickableRenderer->SetNearClippingPlaneTolerance(0.001);
    if (camera) {
        mainRenderer->SetActiveCamera(camera);
    } else {
        // No vertical mirror: VTK 9 blits into Qt's framebuffer bottom-up, as Qt Quick expects.
        camera = mainRenderer->GetActiveCamera();
        camera->SetParallelProjection(useParallelProjection);
    }
    renderWindow->AddRenderer(mainRenderer);
    renderWindow->AddPickableRenderer(pickableRenderer);
    installInteractor(this, renderWindow.Get(), mainRenderer.Get());
    emit useParallelProjectionChanged();
}

// Sorts the registry into the actors drawn and those that can be picked in the current mode,
// serves a waiting camera reset and hands both lists to the window, holding its draw mutex
// throughout that work.
void VtkDisplay::setupScene()
{
    initialize();
    if (!renderWindow)
        return;
    if (renderNormals) {
        displayMode |= NORMALS;
        emit displayModeChanged();
    }
    // Taken after the signal: a reaction to it may refresh the scene again.
    std::lock_guard<std::mutex> drawing(renderWindow->GetDrawMutex());
    renderWindow->hasTranslucentActors = false;
    std::vector<vtkSmartPointer<vtkProp>> drawn, pickable;
    // Highlights and normals of an actor that is not drawn are hidden too, even if their own mode
    // matches. They are taken out after the loop, because the registry may list them before or
    // after their owner.
    std::vector<VtkDisplayActor*> suppressed;
    for (auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        if (actor->GetDisplayMode() & displayMode) {
            drawn.emplace_back(actor);
            if (actor->GetPickable() && (actor->GetDisplayMode() & pickableDisplayMode))
                pickable.emplace_back(actor);
            if (actor->GetProperty()->GetOpacity() < 1.0)
                renderWindow->hasTranslucentActors = true;
            continue;
        }
        for (const auto& dependant :
             {actor->GetPointHighlights(), actor->GetSelectedPointHighlights(), actor->GetNormalHighlights()})
            if (dependant && (dependant->GetDisplayMode() & displayMode))
                suppressed.push_back(dependant);
    }
    for (VtkDisplayActor* hidden : suppressed)
        for (auto* list : {&drawn, &pickable}) {
            auto it = std::find_if(list->begin(), list->end(), [hidden](const auto& p) { return p.Get() == hidden; });
            if (it != list->end())
                list->erase(it);
        }
    // The camera is fitted to the union of the bounds of the visible actors: x ranges of -2 to 1
    // and 0 to 5 give -2 to 5. Actors without valid bounds are skipped, as they would spoil the
    // union.
    if (resetCameraPending) {
        double bounds[6];
        bool any = false;
        for (auto& prop : drawn) {
            if (!prop->GetVisibility() || !prop->GetBounds())
                continue;
            const double* b = prop->GetBounds();
            if (!vtkMath::AreBoundsInitialized(b))
                continue;
            for (int k = 0; k < 3; ++k) {
                bounds[2 * k] = any ? std::min(bounds[2 * k], b[2 * k]) : b[2 * k];
                bounds[2 * k + 1] = any ? std::max(bounds[2 * k + 1], b[2 * k + 1]) : b[2 * k + 1];
            }
            any = true;
        }
        if (any)
            renderWindow->GetMainRenderer()->ResetCamera(bounds);
        // The request is spent even if no actor had bounds to fit.
        resetCameraPending = false;
    }
    // Overlays join after the bounds are taken, so they have no part in the camera reset; the
    // display mode does not apply to them.
    for (auto& prop : overlayProps)
        drawn.push_back(prop);
    // The lists hold references, so an actor removed from the registry meanwhile stays alive for
    // as long as the scene needs it.
    renderWindow->SetPendingScene(std::move(drawn), std::move(pickable));
}

void VtkDisplay::AddOverlayProp(vtkSmartPointer<vtkProp> prop)
{
    // A null prop or one already present is not added again, but the view is refreshed all the
    // same.
    if (prop && std::find(overlayProps.begin(), overlayProps.end(), prop) == overlayProps.end())
        overlayProps.push_back(prop);
    Refresh(false);
}

void VtkDisplay::RemoveOverlayProp(vtkSmartPointer<vtkProp> prop)
{
    overlayProps.erase(std::remove(overlayProps.begin(), overlayProps.end(), prop), overlayProps.end());
    Refresh(false);
}

void VtkDisplay::RunSceneTask(std::function<void()> task)
{
    // With a runner set, the time and thread of the task are the runner's choice, so a caller must
    // not count on the task being done on return. Without one it runs here, before the return.
    if (sceneTaskRunner)
        sceneTaskRunner(std::move(task));
    else
        task();
}

void VtkDisplay::Refresh(bool resetCam)
{
    if (!renderWindow)
        return;
    if (renderWindow->renderingBlocked) {
        refreshPending = true;
        return;
    }
    // Combined with the flag that AddActor may have raised, so that a refresh without a reset does
    // not cancel one still waiting.
    resetCameraPending = resetCameraPending || resetCam;
    setupScene();
    // The scene has changed, so what was drawn for picking no longer matches it.
    renderWindow->pickBuffersCurrent = false;
    renderWindow->Render();
    refreshPending = false;
}

// Asks for a frame of the scene last handed over; changes to the registry or the mode need
// Refresh.
void VtkDisplay::Render()
{
    if (renderWindow)
        renderWindow->Render();
}

// To be called on the GUI thread before the watcher is given its future, so that rendering is
// blocked before the task starts and the end of a short task is not missed.
void VtkDisplay::PrepareRenderBlockingAction(QFutureWatcher<void>& futureWatcher)
{
    if (renderWindow)
        renderWindow->renderingBlocked = true;
    blockingWatcher = &futureWatcher;
    // A watcher reused for several tasks stays connected once, so UnblockRendering runs once for
    // each end.
    connect(&futureWatcher, &QFutureWatcherBase::finished, this, &VtkDisplay::UnblockRendering, Qt::UniqueConnection);
}

void VtkDisplay::UnblockRendering()
{
    if (!renderWindow)
        return;
    // A task started from the reactions to the finished one blocked rendering again: it stays
    // blocked until that task ends (its watcher unblocks then). A plain flag is enough because
    // blocking and unblocking both happen on the GUI thread, one task at a time.
    if (blockingWatcher && blockingWatcher->isRunning())
        return;
    blockingWatcher = nullptr;
    renderWindow->renderingBlocked = false;
    // However many refreshes were asked for while blocked, one rebuild of the scene covers them
    // all. If there were none, the scene is still current and only a frame is needed.
    if (refreshPending)
        Refresh(false);
    else
        renderWindow->Render();
}

} // namespace morva
