// The view's appearance, camera and clipping members.
#include <cmath>

#include <vtkCamera.h>
#include <vtkEventQtSlotConnect.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkPlane.h>
#include <vtkPlaneCollection.h>
#include <vtkProperty.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>

#include "display/VtkDisplay.h"
#include "display/VtkDisplayActor.h"
#include "display/vtkInternalOpenGLRenderWindow.h"
#include "display/vtkMousePickStyleMORVA.h"

namespace morva {

// Unknown names are ignored. Nothing is rendered here, so the change shows at the next render.
void VtkDisplay::SetActorVisible(const std::string& name, bool visible)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor)
        return;
    actor->SetVisibility(visible);
    // Highlights are separate actors, so they would stay on screen after their owner is hidden
    // unless they are switched along with it. Each of the three may be null.
    for (const auto& dependant :
         {actor->GetPointHighlights(), actor->GetSelectedPointHighlights(), actor->GetNormalHighlights()})
        if (dependant)
            dependant->SetVisibility(visible);
    // Showing or hiding a pickable actor changes what lies under the cursor, so buffers filled
    // earlier no longer match the view.
    if (actor->GetPickable() && renderWindow)
        renderWindow->pickBuffersCurrent = false;
}

void VtkDisplay::SetFrameVisible(std::string name, bool visible)
{
    // The frame is found through its first part; the other parts hang on that actor's list and
    // need no lookup of their own.
    VtkDisplayActor* shaft = findActor(name + axisPartsNameSuffix[0]);
    if (!shaft)
        return;
    shaft->SetVisibility(visible);
    for (auto& part : *shaft->GetOtherParts())
        part->SetVisibility(visible);
}

void VtkDisplay::SetActorPickable(std::string name, bool pickable)
{
    if (VtkDisplayActor* actor = findActor(name))
        actor->SetPickable(pickable);
}

// Angles are in degrees and replace the old orientation rather than adding to it, so repeating a
// call changes nothing. VTK turns about z first, then x, then y.
void VtkDisplay::SetActorRotation(std::string name, double x, double y, double z)
{
    if (VtkDisplayActor* actor = findActor(name))
        actor->SetOrientation(x, y, z);
}

void VtkDisplay::SetActorScale(std::string name, double x, double y, double z)
{
    if (VtkDisplayActor* actor = findActor(name))
        actor->SetScale(x, y, z);
}

// Sets an absolute position; it is not an offset from the current one.
void VtkDisplay::SetActorTranslation(std::string name, double x, double y, double z)
{
    if (VtkDisplayActor* actor = findActor(name))
        actor->SetPosition(x, y, z);
}

void VtkDisplay::SetActorRotation_qt(QString name, double x, double y, double z)
{
    SetActorRotation(name.toStdString(), x, y, z);
}

void VtkDisplay::SetActorScale_qt(QString name, double x, double y, double z)
{
    SetActorScale(name.toStdString(), x, y, z);
}

void VtkDisplay::SetActorTranslation_qt(QString name, double x, double y, double z)
{
    SetActorTranslation(name.toStdString(), x, y, z);
}

void VtkDisplay::SetObjectColor(std::string name, float r, float g, float b, float a)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor)
        return;
    actor->GetProperty()->SetColor(r, g, b);
    actor->GetProperty()->SetOpacity(a);
    // The base colour is updated together with the property so that the actor's two records of its
    // colour agree.
    actor->SetBaseColor(vtkColor4d(r, g, b, a));
    actor->GetProperty()->Modified();
    if (actor->GetMapper())
        actor->GetMapper()->Modified();
}

void VtkDisplay::SetObjectColor(std::string name, unsigned int argb)
{
    // Alpha sits in the top byte. 0x80FF0000 gives red 1, green 0, blue 0 and opacity 128/255,
    // about 0.502; a plain 0x00FF0000 has alpha 0 and makes the object fully transparent.
    const auto byte = [argb](int shift) { return static_cast<float>(((argb >> shift) & 0xffu) / 255.0); };
    SetObjectColor(std::move(name), byte(16), byte(8), byte(0), byte(24));
}

void VtkDisplay::SetObjectOpacity(std::string name, float opacity)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor)
        return;
    actor->GetProperty()->SetOpacity(opacity);
    actor->GetBaseColor()->SetAlpha(opacity);
    // Only raises the flag, and only for an actor whose mode is currently active. An opacity of 1
    // does not lower it, since other actors may still be translucent.
    if (renderWindow && opacity < 1.0f && (actor->GetDisplayMode() & displayMode))
        renderWindow->hasTranslucentActors = true;
}

float VtkDisplay::GetObjectOpacity(std::string name) const
{
    VtkDisplayActor* actor = findActor(name);
    // VTK keeps opacity between 0 and 1, so -1 can only mean that the name is unknown.
    return actor ? static_cast<float>(actor->GetProperty()->GetOpacity()) : -1.0f;
}

void VtkDisplay::SetObjectRadius(std::string name, float radius)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor || !actor->GetMapper() || !actor->GetMapper()->GetInputAlgorithm())
        return;
    // Works only when a sphere source feeds the mapper directly; objects with other input keep
    // their size.
    if (auto* sphere = vtkSphereSource::SafeDownCast(actor->GetMapper()->GetInputAlgorithm()))
        sphere->SetRadius(radius);
}

void VtkDisplay::SetObjectWidth(std::string name, float width)
{
    if (VtkDisplayActor* actor = findActor(name))
        actor->GetProperty()->SetLineWidth(width);
}

void VtkDisplay::SetRenderEdges(QVariant value)
{
    renderEdges = value.toBool();
    for (auto& entry : displayActors)
        entry.second->GetProperty()->SetEdgeVisibility(renderEdges);
    if (renderWindow)
        renderWindow->Render();
    emit renderEdgesChanged();
}

void VtkDisplay::SetUseParallelProjection(QVariant value)
{
    useParallelProjection = value.toBool();
    // Without a usable window the value is just stored, yet the signal below is still emitted so
    // that bound controls follow.
    if (canRender()) {
        renderWindow->GetMainRenderer()->GetActiveCamera()->SetParallelProjection(useParallelProjection);
        renderWindow->Render();
    }
    emit useParallelProjectionChanged();
}

// ---------------------------------------------------------------- camera

bool VtkDisplay::computeVisiblesBoundingBox(double bounds[6]) const
{
    bool any = false;
    double acc[6];
    for (const auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        // The mask test and the visibility test are both needed, as an actor can be visible in
        // itself while its mode is off.
        if (!(actor->GetDisplayMode() & displayMode) || !actor->GetVisibility())
            continue;
        const double* b = actor->GetBounds();
        // Empty data reports bounds with the minimum above the maximum, which would spoil the
        // union.
        if (!b || !vtkMath::AreBoundsInitialized(b))
            continue;
        for (int k = 0; k < 3; ++k) {
            // The first usable box is copied because acc has no values before it; later ones widen
            // it. Ranges 0 to 2 and -1 to 1 give -1 to 2.
            acc[2 * k] = any ? std::min(acc[2 * k], b[2 * k]) : b[2 * k];
            acc[2 * k + 1] = any ? std::max(acc[2 * k + 1], b[2 * k + 1]) : b[2 * k + 1];
        }
        any = true;
    }
    if (any)
        std::copy(acc, acc + 6, bounds);
    return any;
}

// Callers check canRender first, since the window is used here unchecked. With nothing drawn the
// camera stays as it is.
void VtkDisplay::resetCameraToDrawn()
{
    double bounds[6];
    if (computeVisiblesBoundingBox(bounds))
        renderWindow->GetMainRenderer()->ResetCamera(bounds);
}

void VtkDisplay::SetCamera(int axis)
{
    if (!canRender())
        return;
    struct Preset
    {
        double position[3];
        double viewUp[3];
    };
    // Entries 0 to 2 look from -x, -y and -z, entries 3 to 5 from the positive sides. Up is +z
    // except in the two z views, where it would be parallel to the line of sight, so +x is used.
    static const Preset presets[] = {
        {{-1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, 1}}, {{0, 0, -1}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}},  {{0, 1, 0}, {0, 0, 1}},  {{0, 0, 1}, {1, 0, 0}},
    };
    // Values outside 1 to 5 fall back to the first view: 4 looks from +y, while 9 or -3 looks from
    // -x.
    const Preset& p = presets[(axis >= 1 && axis <= 5) ? axis : 0];
    vtkCamera* active = renderWindow->GetMainRenderer()->GetActiveCamera();
    active->SetFocalPoint(0, 0, 0);
    active->SetPosition(p.position);
    active->SetViewUp(p.viewUp);
    // Has to follow the three setters: the fit keeps the viewing direction and works out the
    // distance, so the unit-length positions above serve as directions only.
    resetCameraToDrawn();
    renderWindow->Render();
}

void VtkDisplay::ResetCamera()
{
    if (!canRender())
        return;
    resetCameraToDrawn();
    renderWindow->Render();
    renderWindow->GetMainRenderer()->GetActiveCamera()->SetViewUp(0, 0, 1);
    renderWindow->Render();
}

void VtkDisplay::PickCameraFocus()
{
    if (!renderWindow || !renderWindow->GetInteractor())
        return;
    auto* style = vtkMousePickStyleMORVA::SafeDownCast(renderWindow->GetInteractor()->GetInteractorStyle());
    if (!style)
        return;
    // The focus does not change here. The style reports the picked point later through its event,
    // which then calls UpdateCameraFocus.
    style->InitSurfacePointPick();
    slotConnector->Connect(style, vtkMousePickStyleMORVA::SurfacePointPickedEvent, this,
                           SLOT(UpdateCameraFocus(vtkObject*, unsigned long, void*, void*)));
}

void VtkDisplay::UpdateCameraFocus(vtkObject*, unsigned long, void*, void* callData)
{
    if (!callData || !camera)
        return;
    // The event data is read as three doubles, x, y and z. Only the focal point moves, so the
    // camera turns towards it from where it stands.
    camera->SetFocalPoint(static_cast<double*>(callData));
    if (renderWindow) {
        renderWindow->pickBuffersCurrent = false;
        renderWindow->Render();
    }
}

void VtkDisplay::SetIsCameraInMotion(bool inMotion)
{
    if (renderWindow)
        renderWindow->pickBuffersCurrent = inMotion;
}

// ---------------------------------------------------------------- clipping and the plane actor

void VtkDisplay::SetGlobalClipPlaneNormal(double nx, double ny, double nz)
{
    // The origin stays put, so set the normal before the position. With origin (0, 0, 3), a new
    // normal (1, 0, 0) gives a plane at distance 0, not 3.
    globalClipPlane->SetNormal(nx, ny, nz);
}

void VtkDisplay::SetGlobalClipPlanePosition(double distanceFrom0)
{
    double n[3];
    globalClipPlane->GetNormal(n);
    // Normalizes the local copy so that the distance is in scene units: normal (0, 0, 2) and
    // distance 3 give origin (0, 0, 3), not (0, 0, 6).
    vtkMath::Normalize(n);
    globalClipPlane->SetOrigin(n[0] * distanceFrom0, n[1] * distanceFrom0, n[2] * distanceFrom0);
}

void VtkDisplay::UseGlobalClipping(bool on)
{
    for (auto& entry : displayActors) {
        vtkMapper* mapper = entry.second->GetMapper();
        if (!mapper)
            continue;
        // Removing first keeps repeated calls from listing the plane twice. The guard is there
        // because VTK reports an error when a mapper without planes is asked to remove one.
        if (mapper->GetClippingPlanes())
            mapper->RemoveClippingPlane(globalClipPlane);
        if (on)
            mapper->AddClippingPlane(globalClipPlane);
    }
}

void VtkDisplay::VisualizePlane(double px, double py, double pz, double nx, double ny, double nz, QString actorName)
{
    const std::string name = actorName.toStdString();
    // The old plane goes first so that its own extent does not enlarge the bounds that size the
    // new one. If nothing else is drawn, the call ends with no plane shown.
    RemoveActor(name, true);
    double bounds[6];
    if (!computeVisiblesBoundingBox(bounds))
        return;
    double n[3] = {nx, ny, nz};
    vtkMath::Normalize(n);
    double u[3] = {1, 0, 0};
    // An axis within about 6 degrees of the normal would leave almost nothing after the projection
    // below, so y replaces x there.
    if (std::fabs(vtkMath::Dot(n, u)) > 0.995) {
        u[0] = 0;
        u[1] = 1;
    }
    const double un = vtkMath::Dot(u, n);
    // Takes out the part of u along n. For n = (0.6, 0, 0.8), un is 0.6 and u becomes (0.64, 0,
    // -0.48), whose dot product with n is 0.
    for (int k = 0; k < 3; ++k)
        u[k] -= un * n[k];
    double v[3];
    vtkMath::Cross(u, n, v);
    const double size = std::max({0.0, bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4]});
    double centre[3] = {px, py, pz};
    vtkSmartPointer<VtkDisplayActor> plane = highlighters.SelectionRectangle(centre, u, v, size, size);
    AddActor(plane, name, false, OVERLAYS, false, false);
    // The plane is registered under OVERLAYS, so it would not be drawn while that mode is off.
    ActivateDisplayMode(OVERLAYS);
    Refresh(false);
}

} // namespace morva
