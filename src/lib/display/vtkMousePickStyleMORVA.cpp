/*
 * Turns mouse events of the 3D view into camera motion, single picks, rubber-band and box
 * selection, and landmark dragging. Button and wheel handlers call performBoundAction, which looks
 * the key up in buttonBindings and starts or ends the bound action; OnMouseMove feeds a running
 * drag. The flags stored by SetPickingType choose the kind of drag, and interactionActive tells
 * whether one is running, so moves are forwarded only after its init method has set it. The
 * selecting is left to parentDisplay, which receives pixel positions, the modifier style or, for a
 * box, a volume in world space.
 */
#include "display/vtkMousePickStyleMORVA.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include <vtkActor2D.h>
#include <vtkActorCollection.h>
#include <vtkCellArray.h>
#include <vtkCellPicker.h>
#include <vtkHardwareSelector.h>
#include <vtkMath.h>
#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty.h>
#include <vtkProperty2D.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>

#include "core/Log.h"
#include "display/VtkDisplay.h"
#include "display/VtkDisplayActor.h"
#include "display/vtkInternalOpenGLRenderWindow.h"
#include "korpo/vtkSelectionTools.h"

namespace morva {

// Defines the static New(). The object it returns carries one reference, which the caller has to
// release or hand to a smart pointer.
vtkStandardNewMacro(vtkMousePickStyleMORVA);

// Positions: the item's interactor adapter already turns Qt's y-down positions into the window's
// y-up pixels, the rows the picture and the picking buffers use; the style hands them on as they
// are (a second mirroring would only suit a vertically mirrored camera, which this view has not).

namespace {

// What a button or wheel key can be bound to in buttonBindings. Keys without an entry are treated
// as ROTATE by performBoundAction, so a key that shall do nothing needs an explicit NOTHING.
enum Action { ROTATE = 0, ZOOM = 1, PICK = 2, PAN = 3, NOTHING = 4 };

// No exception may leave an event handler: VTK and Qt call them from their event loops. What
// the view and the task runner can throw are standard exceptions (allocation failures, the
// runner's own errors); they end the interaction step and are reported.
template <class F>
void guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qCWarning(morvaApp).noquote() << what << ": " << e.what();
    }
}

} // namespace

// The double-click keys are bound to NOTHING, so that a second quick press does not fall back to
// ROTATE.
vtkMousePickStyleMORVA::vtkMousePickStyleMORVA()
    : buttonBindings{{LMB, PICK},     {RMB, ROTATE},   {MMB, PAN},     {MW, ZOOM},
                     {LMBD, NOTHING}, {RMBD, NOTHING}, {MMBD, NOTHING}},
      pointActorCollection(vtkSmartPointer<vtkActorCollection>::New())
{
}

vtkMousePickStyleMORVA::~vtkMousePickStyleMORVA() = default;

void vtkMousePickStyleMORVA::setStyleData(vtkPolyData* data)
{
    styleData = data;
}

VtkDisplayActor* vtkMousePickStyleMORVA::GetDraggedActor() const
{
    return draggedActor;
}

// ---------------------------------------------------------------- picking mode and help

std::string vtkMousePickStyleMORVA::SetPickingType(int target, bool rubberBand, bool box, bool dragging)
{
    // The target and the three mode flags are stored even when the target is 0. The flags are
    // tested in the order rubber band, box, dragging here and in the event methods; if two are
    // set, the earlier one wins in each place, which keeps the help text in line with the
    // behaviour.
    pickingTarget = target;
    rubberBandPicking = rubberBand;
    boxPicking = box;
    actorDragging = dragging;
    if (parentDisplay)
        parentDisplay->SelectionTargetChanged(static_cast<korpo::SELECTION_TARGET>(target));
    if (target == 0)
        return "No picker is active";

    std::string button, verb;
    // Finds the first binding to PICK to name its button in the text. If that key is none of the
    // three buttons, such as the wheel, button and verb stay empty.
    for (const auto& binding : buttonBindings) {
        if (binding.second != PICK)
            continue;
        const std::string& key = binding.first;
        if (key == LMB || key == LMBD)
            button = "left mouse button";
        else if (key == RMB || key == RMBD)
            button = "right mouse button";
        else if (key == MMB || key == MMBD)
            button = "middle mouse button";
        if (!button.empty())
            verb = key.back() == 'D' ? "Double click " : "Press ";
        break;
    }
    std::string noun;
    // The numbers are the values cast to korpo::SELECTION_TARGET above. Another target leaves the
    // noun empty.
    switch (target) {
    case 1:
        noun = "nodes";
        break;
    case 2:
        noun = "faces";
        break;
    case 4:
        noun = "elements";
        break;
    case 8:
        noun = "entities";
        break;
    case 16:
        noun = "points";
        break;
    default:
        break;
    }
    std::ostringstream text;
    if (rubberBand) {
        text << "Hold " << button << " and drag to select " << noun << " inside the rectangle.\n"
             << "If you hold no keys, all that is currently selected will be deselected.\n"
             << "If you hold SHIFT, your pick will be appended to the current selection.\n"
             << "If you hold CTRL, all inside the rectangle will be DE - selected instead.";
    } else if (box) {
        text << "Hold " << button << " and drag to select " << noun << " inside the box.\n"
             << "The box will extend from your drawn rectangle through the entire scene using parallel projection.\n"
             << "Your camera will be automatically switched to parallel projection for better control.\n"
             << "If you hold no keys, all that is currently selected will be deselected.\n"
             << "If you hold SHIFT, your pick will be appended to the current selection.\n"
             << "If you hold CTRL, all inside the box will be DE-selected instead. Everything outside the box will "
                "be unchanged.";
    } else if (dragging) {
        text << "Hold " << button << " and drag to move the selected point landmark.\n"
             << "The landmark will move along the mouse.\n"
             << "If you hold no keys, the point will move to the closest node near the mouse.\n"
             << "If you hold CTRL, the point will move freely on the mesh surface.";
    } else if (target == 1 || target == 2 || target == 4) {
        text << verb << button << " to select " << noun
             << " under your cursor. If it is already selected, it will be deselected.\n"
             << "If you hold no keys, your pick will be appended to the current selection on its entity, but all "
                "other entities will be entirely deselected.\n"
             << "If you hold SHIFT, your pick will be appended to the current selection without deselecting other "
                "entities.\n"
             << "If you hold CTRL, all but the clicked primitive will be DE-selected on the clicked entity. Other "
                "entities will be kept intact.";
    } else {
        text << verb << button << " to select " << noun
             << " under your cursor. If it is already selected, it will be deselected. \n"
             << "Click on an empty space to deselect all.\n"
             << "If you hold no keys, only the clicked entity will be selected, others will be deselected.\n"
             << "If you hold SHIFT, your pick will be appended to the current selection without deselecting other "
                "entities.\n";
    }
    return text.str();
}

// Switches the target without touching the mode flags. A press reaches PickSurfacePoint only while
// rubberBandPicking, boxPicking and actorDragging are off, because performBoundAction tests them
// before it calls Picking.
void vtkMousePickStyleMORVA::InitSurfacePointPick()
{
    pickingTarget = korpo::SELECT_SURFACE_POINT;
    if (parentDisplay)
        parentDisplay->SelectionTargetChanged(korpo::SELECT_SURFACE_POINT);
}

// Translates the modifier keys held right now into a style. With several keys down the first test
// wins: SHIFT before CTRL before ALT, so SHIFT+CTRL gives PICK_APPEND.
PICK_APPENDING_STYLE vtkMousePickStyleMORVA::getPickAppendingStyle()
{
    vtkRenderWindowInteractor* rwi = GetInteractor();
    if (!rwi)
        return PICK_DEFAULT;
    if (rwi->GetShiftKey())
        return PICK_APPEND;
    if (rwi->GetControlKey())
        return PICK_SUBTRACT;
    if (rwi->GetAltKey())
        return PICK_RESET;
    return PICK_DEFAULT;
}

// ---------------------------------------------------------------- buttons

void vtkMousePickStyleMORVA::OnLeftButtonDown()
{
    performBoundAction(LMB, true);
}
void vtkMousePickStyleMORVA::OnLeftButtonUp()
{
    performBoundAction(LMB, false);
}
void vtkMousePickStyleMORVA::OnMiddleButtonDown()
{
    performBoundAction(MMB, true);
}
void vtkMousePickStyleMORVA::OnMiddleButtonUp()
{
    performBoundAction(MMB, false);
}
void vtkMousePickStyleMORVA::OnRightButtonDown()
{
    performBoundAction(RMB, true);
}
void vtkMousePickStyleMORVA::OnRightButtonUp()
{
    performBoundAction(RMB, false);
}
// The wheel has no press and release, so the down argument carries its direction: true for
// backward, which zooms out, and false for forward, which zooms in.
void vtkMousePickStyleMORVA::OnMouseWheelBackward()
{
    performBoundAction(MW, true);
}
void vtkMousePickStyleMORVA::OnMouseWheelForward()
{
    performBoundAction(MW, false);
}

// Looks up the binding of a key and runs its start (down) or end (up) step. The key is taken by
// value because a double click extends it.
void vtkMousePickStyleMORVA::performBoundAction(std::string key, bool down)
{
    guarded("Mouse interaction", [&] {
        if (isDoubleClick)
            key += "D";
        // emplace leaves an existing binding alone and inserts ROTATE for an unknown key, so the
        // lookup cannot fail; the inserted entry stays in the map.
        auto binding = buttonBindings.emplace(key, ROTATE).first;
        vtkRenderWindowInteractor* rwi = GetInteractor();
        switch (binding->second) {
        case ROTATE:
            down ? InitRotation() : EndRotation();
            break;
        case PAN:
            down ? InitPanning() : EndPanning();
            break;
        case PICK: {
            if (!rwi)
                break;
            // The position is copied because GetEventPosition returns a pointer into the
            // interactor's own storage, which the next event overwrites.
            const int* p = rwi->GetEventPosition();
            const int position[2] = {p[0], p[1]};
            if (down) {
                if (rubberBandPicking)
                    initRubberBandPicking(position);
                else if (boxPicking)
                    initBoxPicking(position);
                else if (actorDragging)
                    initActorDragging(position);
                else
                    Picking();
            } else {
                // A single pick is finished on the press, so a release has work to do only in the
                // three drag modes.
                if (rubberBandPicking)
                    endRubberBandPicking();
                else if (boxPicking)
                    endBoxPicking();
                else if (actorDragging)
                    endActorDragging();
            }
            break;
        }
        case ZOOM:
            down ? ZoomOut() : ZoomIn();
            break;
        default:
            break;
        }
    });
    // The flag covers one event. After a double press the release is looked up under the plain key
    // unless the flag is set again. The reset stands outside the guarded call so that an exception
    // in the action cannot leave it set.
    isDoubleClick = false;
}

void vtkMousePickStyleMORVA::OnMouseMove()
{
    guarded("Mouse interaction", [&] {
        vtkRenderWindowInteractor* rwi = GetInteractor();
        if (!rwi)
            return;
        // The base class comes first: it continues a rotation or pan started by InitRotation or
        // InitPanning, and does so whether or not a picking drag is active.
        vtkInteractorStyleTrackballCamera::OnMouseMove();
        if (!interactionActive)
            return;
        const int* p = rwi->GetEventPosition();
        const int position[2] = {p[0], p[1]};
        if (rubberBandPicking) {
            updateRubberBandPick(position);
        } else if (boxPicking) {
            updateBoxPick(position);
        } else if (actorDragging) {
            updateActorDrag(position);
        }
    });
}

// Starts the trackball motion of the left button, whichever button is bound to ROTATE. The base
// class reads the modifiers itself, so SHIFT turns this into a pan and CTRL into a spin. The call
// must stay qualified: the override in this class would go back through performBoundAction with
// LMB and run the action bound there.
void vtkMousePickStyleMORVA::InitRotation()
{
    if (parentDisplay)
        parentDisplay->SetIsCameraInMotion(true);
    vtkInteractorStyleTrackballCamera::OnLeftButtonDown();
}

// Must follow InitRotation with the matching base-class release, which ends whichever motion the
// press had started and clears the interactor style's state.
void vtkMousePickStyleMORVA::EndRotation()
{
    if (parentDisplay)
        parentDisplay->SetIsCameraInMotion(false);
    vtkInteractorStyleTrackballCamera::OnLeftButtonUp();
}

void vtkMousePickStyleMORVA::InitPanning()
{
    if (parentDisplay)
        parentDisplay->SetIsCameraInMotion(true);
    vtkInteractorStyleTrackballCamera::OnMiddleButtonDown();
}

void vtkMousePickStyleMORVA::EndPanning()
{
    if (parentDisplay)
        parentDisplay->SetIsCameraInMotion(false);
    vtkInteractorStyleTrackballCamera::OnMiddleButtonUp();
}

// A wheel step has no release that could end a motion, so the display is told that the camera is
// not in motion before the base class moves it.
void vtkMousePickStyleMORVA::ZoomIn()
{
    if (parentDisplay)
        parentDisplay->SetIsCameraInMotion(false);
    vtkInteractorStyleTrackballCamera::OnMouseWheelForward();
}

void vtkMousePickStyleMORVA::ZoomOut()
{
    if (parentDisplay)
        parentDisplay->SetIsCameraInMotion(false);
    vtkInteractorStyleTrackballCamera::OnMouseWheelBackward();
}

// ---------------------------------------------------------------- single picks

void vtkMousePickStyleMORVA::Picking()
{
    if (!parentDisplay)
        return;
    switch (pickingTarget) {
    case korpo::SELECT_NODES:
        PickNode();
        break;
    case korpo::SELECT_FACES:
        if (morvaApp().isInfoEnabled())
            qCInfo(morvaApp).noquote()
                << WARNING << "Selection of individual faces not implemented yet. Selecting whole elements.";
        // Faces share the element pick, so this target selects whole elements too.
        PickElement();
        break;
    case korpo::SELECT_ELEMENTS:
        PickElement();
        break;
    case korpo::SELECT_ENTITIES:
        PickEntity();
        break;
    case korpo::SELECT_POINTS:
        PickPoint();
        break;
    case korpo::SELECT_SURFACE_POINT:
        PickSurfacePoint();
        break;
    default:
        break;
    }
}

void vtkMousePickStyleMORVA::PickNode()
{
    if (parentDisplay && GetInteractor())
        parentDisplay->SelectMeshNode(GetInteractor()->GetEventPosition(), getPickAppendingStyle());
}

void vtkMousePickStyleMORVA::PickElement()
{
    if (!parentDisplay || !GetInteractor())
        return;
    parentDisplay->SelectCell(GetInteractor()->GetEventPosition(), getPickAppendingStyle(), false, true);
    // This pick asks for the redraw itself, after the selection has changed; rendering first would
    // show the old state.
    parentDisplay->Render();
}

void vtkMousePickStyleMORVA::PickEntity()
{
    if (parentDisplay && GetInteractor())
        parentDisplay->SelectActor(GetInteractor()->GetEventPosition(), getPickAppendingStyle());
}

void vtkMousePickStyleMORVA::PickPoint()
{
    if (parentDisplay && GetInteractor())
        parentDisplay->SelectGlyphedPoint(GetInteractor()->GetEventPosition(), getPickAppendingStyle(), std::string());
}

// Stores the hit in pickedSurfacePoint and passes that array as call data of
// SurfacePointPickedEvent. Observers get a pointer to three doubles that the next hit overwrites,
// so they should copy what they keep. On a miss no event is sent and the previous point remains.
void vtkMousePickStyleMORVA::PickSurfacePoint()
{
    if (!parentDisplay || !GetInteractor())
        return;
    double point[3];
    if (parentDisplay->GetPickedPointOnMesh(GetInteractor()->GetEventPosition(), point)) {
        std::copy(point, point + 3, pickedSurfacePoint);
        InvokeEvent(SurfacePointPickedEvent, pickedSurfacePoint);
    }
}

// Places a marker point at the picked world position. Without SHIFT it replaces the earlier
// points, with SHIFT it adds to them. pointPickers, pointActorCollection and pointActors get one
// entry for each point and are emptied together, so they must be changed together.
void vtkMousePickStyleMORVA::CreatePointWC()
{
    if (!parentDisplay || !GetInteractor())
        return;
    vtkRenderWindowInteractor* rwi = GetInteractor();
    if (!rwi->GetShiftKey() && !pointActors.empty()) {
        // The actors leave the display before the lists are cleared, because the names needed for
        // the removal are read from the actors.
        for (auto& actor : pointActors)
            if (auto* placed = VtkDisplayActor::SafeDownCast(actor))
                parentDisplay->RemoveActor(placed->GetName(), false);
        pointActorCollection->RemoveAllItems();
        pointPickers.clear();
        pointActors.clear();
    }
    auto picker = vtkSmartPointer<vtkCellPicker>::New();
    const int* p = rwi->GetEventPosition();
    // A default renderer set on the style takes precedence over the one last found under the
    // mouse.
    vtkRenderer* renderer = GetDefaultRenderer() ? GetDefaultRenderer() : GetCurrentRenderer();
    if (renderer)
        picker->Pick(p[0], p[1], 0, renderer);
    double position[3];
    picker->GetPickPosition(position);
    vtkSmartPointer<VtkDisplayActor> actor =
        highlighters.point(position[0], position[1], position[2], parentDisplay->pointRadius, 1, 1, 1);
    actor->GetProperty()->SetColor(0, 1, 1);
    parentDisplay->AddActor(actor, actor->GetName(), false, CONTROL_POINTS, false, false);
    parentDisplay->Refresh(false);
    pointPickers.push_back(picker);
    pointActorCollection->AddItem(actor);
    pointActors.emplace_back(actor);
}

// ---------------------------------------------------------------- rubber band

void vtkMousePickStyleMORVA::initRubberBandPicking(const int position[2])
{
    rubberBandStart[0] = rubberBandEnd[0] = position[0];
    rubberBandStart[1] = rubberBandEnd[1] = position[1];
    vtkRenderWindowInteractor* rwi = GetInteractor();
    if (parentDisplay && !rwi->GetShiftKey() && !rwi->GetControlKey()) {
        parentDisplay->DeselectAllCells();
        parentDisplay->Render();
    }
    // From here on OnMouseMove forwards positions to updateRubberBandPick.
    interactionActive = true;
    initDrawRubberBand();
}

// Builds the rectangle as a 2D overlay for the rubber band and the box. A rectangle left from an
// earlier start is removed first, since overwriting rubberBandActor would leave the old one in the
// display with no pointer to remove it by.
void vtkMousePickStyleMORVA::initDrawRubberBand()
{
    removeRubberBand();
    rubberBandPolyData = vtkSmartPointer<vtkPolyData>::New();
    rubberBandPolyData->AllocateExact(4, 1000);
    auto points = vtkSmartPointer<vtkPoints>::New();
    // The four corners begin on the start pixel; redrawRubberBandRectangle moves them later
    // without touching the lines.
    for (int i = 0; i < 4; ++i)
        points->InsertNextPoint(rubberBandStart[0], rubberBandStart[1], 0);
    rubberBandPolyData->SetPoints(points);
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType i = 0; i < 4; ++i) {
        // Joins 0-1, 1-2, 2-3 and, through the modulo, 3-0, which closes the outline.
        const vtkIdType line[2] = {i, (i + 1) % 4};
        lines->InsertNextCell(2, line);
    }
    rubberBandPolyData->SetLines(lines);
    // No transform coordinate is set on the mapper, so it takes the points as viewport pixels.
    auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
    mapper->SetInputData(rubberBandPolyData);
    rubberBandActor = vtkSmartPointer<vtkActor2D>::New();
    rubberBandActor->SetMapper(mapper);
    rubberBandActor->GetProperty()->SetLineWidth(3.0);
    rubberBandActor->GetProperty()->SetColor(1, 1, 0);
    if (parentDisplay)
        parentDisplay->AddOverlayProp(rubberBandActor);
}

void vtkMousePickStyleMORVA::removeRubberBand()
{
    if (rubberBandActor && parentDisplay)
        parentDisplay->RemoveOverlayProp(rubberBandActor);
    rubberBandActor = nullptr;
}

// Moves the corners to the current start and end. They must run around the rectangle, as points 0
// to 3 do here; swapping two neighbours would draw diagonals.
void vtkMousePickStyleMORVA::redrawRubberBandRectangle()
{
    if (!rubberBandPolyData)
        return;
    vtkPoints* points = rubberBandPolyData->GetPoints();
    const int x0 = rubberBandStart[0], y0 = rubberBandStart[1], x1 = rubberBandEnd[0], y1 = rubberBandEnd[1];
    points->SetPoint(0, x0, y0, 0);
    points->SetPoint(1, x0, y1, 0);
    points->SetPoint(2, x1, y1, 0);
    points->SetPoint(3, x1, y0, 0);
    // SetPoint does not mark the points as changed, so without the Modified calls the mapper could
    // keep drawing the old rectangle.
    points->Modified();
    rubberBandPolyData->Modified();
    if (parentDisplay)
        parentDisplay->Render();
}

// Selects incrementally: instead of testing the whole rectangle on each move, it collects the
// pixel rows and columns that entered or left since the last position and passes them to
// SelectCellPixel. This needs rubberBandEnd to hold the position handled last, so the two must
// advance together.
void vtkMousePickStyleMORVA::updateRubberBandPick(const int position[2])
{
    if (!parentDisplay || !rubberBandActor)
        return;
    vtkRenderWindowInteractor* rwi = GetInteractor();
    struct Pixel
    {
        int p[2];
        bool entering;
    };
    std::vector<Pixel> pixels;
    // One axis after the other: a is the axis that moves, b the one the strip runs along. The
    // second pass sees the x end already updated, so its rows span the new width and the corner
    // area is covered once.
    for (int a = 0; a < 2; ++a) {
        const int b = 1 - a;
        const int s = rubberBandStart[a], e = rubberBandEnd[a], n = position[a];
        const int ext = e - s;
        // The new position lies on the other side of the start than the old end. Example: start
        // 10, end 15, new 8 gives n - s = -2 with ext = 5.
        if ((n - s < 0 && ext > 0) || (n - s > 0 && ext < 0)) {
            // Back across the start: a new band from the start corner.
            endRubberBandPicking();
            rubberBandEnd[0] = rubberBandStart[0];
            rubberBandEnd[1] = rubberBandStart[1];
            if (!rwi->GetShiftKey() && !rwi->GetControlKey()) {
                parentDisplay->DeselectAllCells();
                parentDisplay->Render();
            }
            interactionActive = true;
            initDrawRubberBand();
            // The end now equals the start, so ext is 0 on both axes and the call cannot restart
            // again. Pixels collected before the restart are dropped by the return, as they belong
            // to the old band.
            updateRubberBandPick(position);
            return;
        }
        // While the band has no height, columns are skipped: the row pass that follows covers the
        // full width once the height changes.
        if (n != e && (a == 1 || rubberBandEnd[1] != rubberBandStart[1])) {
            const int lo = std::min(rubberBandStart[b], rubberBandEnd[b]);
            const int hi = std::max(rubberBandStart[b], rubberBandEnd[b]);
            // Adds one line of pixels at coordinate k of axis a, over the band's extent lo to hi
            // on the other axis, both ends included.
            const auto record = [&](int k, bool entering) {
                for (int j = lo; j <= hi; ++j) {
                    Pixel px;
                    px.p[a] = k;
                    px.p[b] = j;
                    px.entering = entering;
                    pixels.push_back(px);
                }
            };
            if (n > e) {
                for (int k = e + (ext > 0 ? 1 : 0); k <= n - 1 + (ext >= 0 ? 1 : 0); ++k)
                    record(k, ext >= 0);
            } else {
                for (int k = e - (ext <= 0 ? 1 : 0); k >= n + (ext <= 0 ? 0 : 1); --k)
                    record(k, ext <= 0);
            }
        }
        rubberBandEnd[a] = n;
    }
    // Runs after both axes so that a restart on the second axis has not already sent pixels of the
    // first.
    for (Pixel& px : pixels) {
        const PICK_APPENDING_STYLE style = rwi->GetControlKey() ? PICK_RESET : PICK_APPEND;
        parentDisplay->SelectCellPixel(px.p, px.entering, style);
    }
    redrawRubberBandRectangle();
}

// Ends the band on release, on a restart and on an interruption. The cells picked so far stay
// selected; what goes is the overlay and the display's per-pixel hit arrays, which belong to one
// band.
void vtkMousePickStyleMORVA::endRubberBandPicking()
{
    removeRubberBand();
    interactionActive = false;
    if (parentDisplay) {
        parentDisplay->RemoveCellPixelHitArrays();
        parentDisplay->Render();
    }
}

// ---------------------------------------------------------------- box

void vtkMousePickStyleMORVA::initBoxPicking(const int position[2])
{
    rubberBandStart[0] = rubberBandEnd[0] = position[0];
    rubberBandStart[1] = rubberBandEnd[1] = position[1];
    interactionActive = true;
    initDrawRubberBand();
}

// Only stretches the rectangle. Unlike the rubber band, the box selects nothing until the release.
void vtkMousePickStyleMORVA::updateBoxPick(const int position[2])
{
    rubberBandEnd[0] = position[0];
    rubberBandEnd[1] = position[1];
    redrawRubberBandRectangle();
}

void vtkMousePickStyleMORVA::endBoxPicking()
{
    interactionActive = false;
    removeRubberBand();
    if (!parentDisplay)
        return;
    // The task sees the display, corners, target and keys of the release, not what the GUI does
    // meanwhile; it keeps the style alive until it has run.
    const std::array<int, 4> corners = {rubberBandStart[0], rubberBandStart[1], rubberBandEnd[0], rubberBandEnd[1]};
    const PICK_APPENDING_STYLE style = getPickAppendingStyle();
    const int target = pickingTarget;
    // The task holds a plain pointer to the display, so the display has to exist until the task
    // has run.
    VtkDisplay* display = parentDisplay;
    vtkSmartPointer<vtkMousePickStyleMORVA> self(this);
    parentDisplay->RunSceneTask([self, display, corners, style, target] {
        const int s[2] = {corners[0], corners[1]}, e[2] = {corners[2], corners[3]};
        self->doSelectByBox(display, s, e, style, target);
    });
}

// Turns the screen rectangle into a box in world space, given by an origin and three edge vectors,
// and hands it to SelectByBox. It has its own guard because the task can run after the one around
// the button event has ended.
void vtkMousePickStyleMORVA::doSelectByBox(VtkDisplay* display, const int start[2], const int end[2],
                                           PICK_APPENDING_STYLE style, int target)
{
    guarded("Box selection", [&] {
        if (morvaApp().isInfoEnabled())
            qCInfo(morvaApp).noquote() << START << "Selecting by box...";
        vtkInternalOpenGLRenderWindow* window = display->GetRenderWindow();
        vtkRenderer* renderer = window ? window->GetMainRenderer() : nullptr;
        double rays[3][2][3];
        // Three corners are enough: the start corner, its neighbour along x and its neighbour
        // along y span the rectangle.
        const int corners[3][2] = {{start[0], start[1]}, {end[0], start[1]}, {start[0], end[1]}};
        bool ok = renderer != nullptr;
        for (int i = 0; ok && i < 3; ++i)
            ok = korpo::vtkSelectionTools::ComputePointInScreenRay(corners[i][0], corners[i][1], true, renderer,
                                                                   rays[i][0], rays[i][1]);
        if (ok) {
            // The first point of each ray gives the rectangle in space: axes 0 and 1 are its edges
            // from the start corner. The direction of the start corner's ray serves for the whole
            // box, which fits parallel projection, where the rays have one direction.
            double origin[3], axes[3][3], d[3];
            for (int k = 0; k < 3; ++k) {
                origin[k] = rays[0][0][k];
                axes[0][k] = rays[1][0][k] - origin[k];
                axes[1][k] = rays[2][0][k] - origin[k];
                d[k] = rays[0][1][k] - rays[0][0][k];
            }
            vtkMath::Normalize(d);
            double bounds[6];
            // The depth comes from the props of the pickable renderer, not from the main one that
            // supplied the rays.
            window->GetPickableRenderer()->ComputeVisiblePropBounds(bounds);
            // An inverted range as the empty state: without valid bounds lo stays above hi, and
            // the test below skips the selection.
            double lo = 1e299, hi = -1e299;
            if (vtkMath::AreBoundsInitialized(bounds))
                for (int c = 0; c < 8; ++c) {
                    // The three bits of c choose minimum or maximum for x, y and z. For c = 5
                    // (binary 101) that is bounds[1], bounds[2] and bounds[5]: x maximum, y
                    // minimum, z maximum.
                    const double corner[3] = {bounds[c & 1], bounds[2 + ((c >> 1) & 1)], bounds[4 + ((c >> 2) & 1)]};
                    // t is the signed distance of the corner from the origin along d, which holds
                    // because d has been normalised.
                    double t = 0;
                    for (int k = 0; k < 3; ++k)
                        t += d[k] * (corner[k] - origin[k]);
                    lo = std::min(lo, t);
                    hi = std::max(hi, t);
                }
            if (lo <= hi) {
                for (int k = 0; k < 3; ++k) {
                    // Slides the origin to the nearest corner depth and makes the third edge reach
                    // the farthest. With lo = 40 and hi = 100 the origin moves by 40 and the edge
                    // is 60 long.
                    origin[k] += lo * d[k];
                    axes[2][k] = (hi - lo) * d[k];
                }
                display->SelectByBox(origin, axes, style, static_cast<korpo::SELECTION_TARGET>(target), true);
            }
        }
        if (morvaApp().isInfoEnabled())
            qCInfo(morvaApp).noquote() << DONE;
    });
}

// ---------------------------------------------------------------- landmark drag

void vtkMousePickStyleMORVA::initActorDragging(const int position[2])
{
    if (!parentDisplay)
        return;
    parentDisplay->DeselectAllActors();
    parentDisplay->deselectAllPoints();
    draggedActor = parentDisplay->PickActorAt(position);
    if (!draggedActor)
        return;
    if (draggedActor->GetName().find("L#") == std::string::npos) {
        draggedActor = nullptr;
        return;
    }
    // Handles the press like a first move: the landmark is placed and coloured immediately, and
    // interactionActive is set there.
    updateActorDrag(position);
}

// Moves the landmark by changing the centre of the sphere source that feeds its mapper, not the
// actor's transform. An actor with another source is not moved, only coloured.
void vtkMousePickStyleMORVA::updateActorDrag(const int position[2])
{
    if (!parentDisplay || !draggedActor || !draggedActor->GetMapper())
        return;
    auto* sphere = vtkSphereSource::SafeDownCast(draggedActor->GetMapper()->GetInputAlgorithm());
    if (sphere) {
        int p[2] = {position[0], position[1]};
        double point[3];
        // Preloads the current centre, so that a lookup that writes no point leaves the landmark
        // where it is.
        sphere->GetCenter(point);
        if (GetInteractor()->GetControlKey())
            parentDisplay->GetPickedPointOnMesh(p, point);
        else
            parentDisplay->movePoint(p, point);
        sphere->SetCenter(point);
        sphere->Update();
    }
    draggedActor->GetProperty()->SetColor(1, 0.647, 0);
    // Set only after the actor and mapper checks, so a press that found no usable landmark leaves
    // the drag inactive.
    interactionActive = true;
    parentDisplay->Refresh(false);
}

void vtkMousePickStyleMORVA::endActorDragging()
{
    draggedActor = nullptr;
    interactionActive = false;
    if (parentDisplay) {
        parentDisplay->RemoveCellPixelHitArrays();
        parentDisplay->Render();
    }
}

// Ends a running drag from outside, without a button release. It does nothing when no drag is
// active and leaves camera motions alone.
void vtkMousePickStyleMORVA::InterruptInteraction()
{
    guarded("Mouse interaction", [&] {
        if (!interactionActive)
            return;
        if (rubberBandPicking)
            endRubberBandPicking();
        else if (boxPicking) {
            // An interrupted box selects nothing: only the rectangle goes.
            interactionActive = false;
            removeRubberBand();
            if (parentDisplay)
                parentDisplay->Render();
        } else if (actorDragging)
            endActorDragging();
        // Covers a drag whose mode flags were all switched off by SetPickingType in the meantime,
        // when none of the branches applies.
        interactionActive = false;
    });
}

} // namespace morva
