// The view's selection: whole actors, cells, nodes and glyph points picked at a window position,
// rubber-band cells, surface points under the mouse, and the picking targets.
#include <limits>

#include <vtkBitArray.h>
#include <vtkCamera.h>
#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkEventQtSlotConnect.h>
#include <vtkGlyph3DMapper.h>
#include <vtkHardwareSelector.h>
#include <vtkIntArray.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkProperty.h>
#include <vtkScalarsToColors.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include "display/VtkDisplay.h"
#include "display/VtkDisplayActor.h"
#include "display/vtkInternalOpenGLRenderWindow.h"
#include "display/vtkMousePickStyleMORVA.h"
#include "korpo/FEModelVTK.h"
#include "korpo/vtkSelectionTools.h"

namespace morva {

using korpo::vtkSelectionTools;

namespace {

// Sharing the name works because cell data and point data are separate containers. Picks below
// find the array on the original data set and on the displayed one by this same name.
const char* const selectedName = korpo::FEModelVTK::selectedPointsName; // same name for cells

// Pick ids refer to this data set, the mapper's input, and not to the actor's original data. They
// have to go through an id array before they index the original.
vtkPointSet* displayedData(VtkDisplayActor* actor)
{
    return actor && actor->GetMapper() ? vtkPointSet::SafeDownCast(actor->GetMapper()->GetInput()) : nullptr;
}

// Null stands for both missing data and a missing array, and callers then treat displayed and
// original ids as equal.
vtkDataArray* idArray(vtkFieldData* data, const std::string& name)
{
    return data ? data->GetArray(name.c_str()) : nullptr;
}

// An id read from a data array, checked against the size of the data it indexes.
vtkIdType checkedId(vtkDataArray* ids, vtkIdType i, vtkIdType limit)
{
    // The position is tested as well as the id stored there, so callers can pass a raw pick id.
    // With a limit of 100, a stored 99 is returned, while 100 or a negative id gives -1.
    if (!ids || i < 0 || i >= ids->GetNumberOfTuples())
        return -1;
    const vtkIdType id = static_cast<vtkIdType>(ids->GetTuple1(i));
    return id >= 0 && id < limit ? id : -1;
}

// Switches an actor between the selection colour and its base colour. The caller has to set the
// actor's selected flag first, because a request to select is followed only when that flag is set.
void paint(VtkDisplayActor* actor, bool selected, unsigned int selectionColor)
{
    if (selected && actor->GetIsSelected()) {
        // While scalar colouring is on, the mapper takes its colours from the data and the
        // property's colour would not show.
        if (actor->GetMapper())
            actor->GetMapper()->ScalarVisibilityOff();
        const double* rgb = actor->GetProperty()->GetDiffuseColor();
        vtkColor4d* base = actor->GetBaseColor();
        // The current diffuse colour is stored as the base colour before it is overwritten, so the
        // other branch can bring it back. The opacity is not touched on this path.
        base->SetRed(rgb[0]);
        base->SetGreen(rgb[1]);
        base->SetBlue(rgb[2]);
        // The colour is packed with red in the highest of three bytes. 0xff8000 gives 255, 128 and
        // 0, which is 1.0, about 0.502 and 0.0.
        actor->GetProperty()->SetDiffuseColor(float(((selectionColor >> 16) & 0xff) / 255.0),
                                              float(((selectionColor >> 8) & 0xff) / 255.0),
                                              float((selectionColor & 0xff) / 255.0));
    } else {
        const vtkColor4d* base = actor->GetBaseColor();
        actor->GetProperty()->SetDiffuseColor(base->GetRed(), base->GetGreen(), base->GetBlue());
        actor->GetProperty()->SetOpacity(base->GetAlpha());
    }
}

} // namespace

// ---------------------------------------------------------------- pick resolution

VtkDisplay::PickHit VtkDisplay::resolvePick(const int* displayPosition) const
{
    // Turns a window position into an actor and an id within its displayed data. An empty hit
    // stands for any failure, so callers only test hit.actor.
    PickHit hit;
    if (!renderWindow || !displayPosition || renderWindow->pickCaptureDisabled)
        return hit;
    const int* size = renderWindow->GetSize();
    // Valid pixels run from 0 to size minus one. In a window 800 wide, x = 799 is accepted and x =
    // 800 is not. The test also makes the casts to unsigned below sound, as negative values are
    // gone by then.
    if (displayPosition[0] < 0 || displayPosition[1] < 0 || displayPosition[0] >= size[0] ||
        displayPosition[1] >= size[1])
        return hit;
    const unsigned int position[2] = {static_cast<unsigned int>(displayPosition[0]),
                                      static_cast<unsigned int>(displayPosition[1])};
    vtkHardwareSelector::PixelInformation info;
    {
        // The render thread may be capturing new buffers right now.
        std::lock_guard<std::mutex> lock(renderWindow->GetPickMutex());
        // The information is copied out under the lock, so the checks that follow do not hold up a
        // capture.
        info = renderWindow->GetHardwareSelector()->GetPixelInformation(position, 0);
    }
    if (!info.Valid || !info.Prop || info.AttributeID < 0)
        return hit;
    // The capture may predate a removal: the answer is only compared with the registered actors,
    // never dereferenced itself.
    for (const auto& entry : displayActors)
        if (static_cast<vtkProp*>(entry.second.Get()) == info.Prop) {
            hit.actor = entry.second;
            break;
        }
    // The drawn prop is no longer among the registered actors, which counts as a miss.
    if (!hit.actor)
        return PickHit();
    vtkPointSet* shown = displayedData(hit.actor);
    const bool points =
        renderWindow->GetHardwareSelector()->GetFieldAssociation() == vtkDataObject::FIELD_ASSOCIATION_POINTS;
    // The id counts points or cells depending on what the selector was told to capture. It is held
    // against the matching size, since the data may have shrunk after the capture. Without
    // displayed data the limit is 0 and no id passes.
    const vtkIdType limit = !shown ? 0 : points ? shown->GetNumberOfPoints() : shown->GetNumberOfCells();
    if (info.AttributeID >= limit)
        return PickHit();
    hit.id = info.AttributeID;
    return hit;
}

// ---------------------------------------------------------------- picking targets

QString VtkDisplay::SetPickingType(int pickType)
{
    // The interactor style is read next, so the view is set up first. If there is still no such
    // style, an empty text is returned and nothing else changes.
    initialize();
    vtkMousePickStyleMORVA* style = GetPickStyle();
    if (!style)
        return QString();
    displayMode |= OVERLAYS;
    emit displayModeChanged();
    emit pickTargetChanged();
    struct Mode
    {
        int target;
        bool rubberBand, box, dragging;
    };
    // The row number is the pickType. Type 5, for instance, selects target 4 with the rubber band
    // on, and type 9 selects target 1 with dragging on.
    static const Mode modes[10] = {{1, false, false, false},  {2, false, false, false},  {4, false, false, false},
                                   {8, false, false, false},  {16, false, false, false}, {4, true, false, false},
                                   {64, false, false, false}, {1, false, true, false},   {4, false, true, false},
                                   {1, false, false, true}};
    std::string help;
    if (pickType >= 0 && pickType < 10) {
        // Types 7 and 8 are the rows that use the box, and these need parallel projection. It is
        // switched on if necessary and not switched back when another type is chosen.
        if ((pickType == 7 || pickType == 8) && !useParallelProjection)
            SetUseParallelProjection(true);
        const Mode& m = modes[pickType];
        help = style->SetPickingType(m.target, m.rubberBand, m.box, m.dragging);
    } else {
        // A type outside 0 to 9 turns picking off: the camera focus no longer follows picked
        // surface points, the overlay layer is hidden and the style gets target 0.
        slotConnector->Disconnect(style, vtkMousePickStyleMORVA::SurfacePointPickedEvent, this,
                                  SLOT(UpdateCameraFocus(vtkObject*, unsigned long, void*, void*)));
        displayMode &= ~static_cast<unsigned int>(OVERLAYS);
        emit displayModeChanged();
        help = style->SetPickingType(0, false, false, false);
    }
    return QString::fromStdString(help);
}

vtkMousePickStyleMORVA* VtkDisplay::GetPickStyle() const
{
    // The interactor is checked as well, since the window can exist before one is attached. A
    // style of another class also gives null.
    if (!renderWindow || !renderWindow->GetInteractor())
        return nullptr;
    return vtkMousePickStyleMORVA::SafeDownCast(renderWindow->GetInteractor()->GetInteractorStyle());
}

void VtkDisplay::SelectionTargetChanged(korpo::SELECTION_TARGET target)
{
    // Stored before the switch, so the highlighting calls below already work with the new target.
    selectionTarget = target;
    vtkHardwareSelector* selector = renderWindow ? renderWindow->GetHardwareSelector() : nullptr;
    // Sets what the selector's ids count and whether captures are made. Without a window it
    // returns before the selector, then null, is used.
    const auto report = [&](int association, bool disabled) {
        if (!renderWindow)
            return;
        if (selector->GetFieldAssociation() != association) {
            // Buffers captured with the old association hold ids of the wrong kind. The
            // association and the flag that marks the buffers as outdated are changed under one
            // lock, so the render thread does not capture between the two.
            std::lock_guard<std::mutex> lock(renderWindow->GetPickMutex());
            selector->SetFieldAssociation(association);
            renderWindow->pickBuffersCurrent = false;
        }
        renderWindow->pickCaptureDisabled = disabled;
    };
    switch (target) {
    // Nodes and surface points are also picked by cell. The exact spot comes later from
    // intersecting the view ray with that cell in pickedPointOnMesh.
    case korpo::SELECT_NODES:
    case korpo::SELECT_SURFACE_POINT:
        report(vtkDataObject::FIELD_ASSOCIATION_CELLS, false);
        break;
    case korpo::SELECT_FACES:
    case korpo::SELECT_ELEMENTS:
        // Actor colours are taken back before cell scalars take over the colouring. The entities
        // case goes the opposite way, switching scalars off before selected actors are painted.
        selectedActorHighlighting(false, nullptr);
        report(vtkDataObject::FIELD_ASSOCIATION_CELLS, false);
        HighlightElementsByScalars(selectedName, false, std::string(), nullptr, false);
        break;
    case korpo::SELECT_ENTITIES:
        HighlightElementsByScalarsOff(std::string());
        report(vtkDataObject::FIELD_ASSOCIATION_CELLS, false);
        selectedActorHighlighting(true, nullptr);
        break;
    case korpo::SELECT_POINTS:
        report(vtkDataObject::FIELD_ASSOCIATION_POINTS, false);
        break;
    default:
        // With a target outside the cases above, captures are disabled, and resolvePick then
        // reports a miss for every position.
        if (renderWindow)
            renderWindow->pickCaptureDisabled = true;
        break;
    }
    Refresh(false);
}

// ---------------------------------------------------------------- actors

void VtkDisplay::SelectActor(int* displayPosition, PICK_APPENDING_STYLE style)
{
    // A click on empty space clears the actor selection, except in the append style, where it is
    // taken as a miss and the selection stays.
    const PickHit hit = resolvePick(displayPosition);
    if (hit.actor) {
        SelectActor(hit.actor, style, false);
        emit actorSelectDeselect();
    } else if (style != PICK_APPEND) {
        DeselectAllActors();
        emit actorSelectDeselect();
    }
}

void VtkDisplay::SelectActor(vtkSmartPointer<VtkDisplayActor> actor, PICK_APPENDING_STYLE style, bool forceSelect)
{
    // This style only clears, so it is handled before the null check and works without an actor.
    if (style == PICK_RESET) {
        DeselectAllActors();
        return;
    }
    if (!actor)
        return;
    // Read before the others are deselected, because that also clears this actor's flag. A plain
    // click on a selected actor therefore switches it off, while on an unselected one it leaves
    // that actor as the only selected one shown.
    const bool wasSelected = actor->GetIsSelected();
    if (style == PICK_DEFAULT)
        DeselectAllActors();
    // The subtract style gives false here unless forceSelect is set. DeselectAllActors relies on
    // this.
    const bool selected = forceSelect || ((style == PICK_APPEND || style == PICK_DEFAULT) && !wasSelected);
    actor->SetIsSelected(selected);
    selectedActorHighlighting(selected, actor);
    Render();
}

void VtkDisplay::SelectAllActors()
{
    for (auto& entry : displayActors) {
        if ((entry.second->GetDisplayMode() & displayMode) == 0)
            continue;
        entry.second->SetIsSelected(true);
        selectedActorHighlighting(true, entry.second);
        Render();
    }
}

void VtkDisplay::DeselectAllActors()
{
    // The shown actors are copied out first, and the smart pointers keep them alive while each is
    // processed. Actors outside the current display mode keep their selection.
    std::vector<vtkSmartPointer<VtkDisplayActor>> shown;
    for (auto& entry : displayActors)
        if (entry.second->GetDisplayMode() & displayMode)
            shown.push_back(entry.second);
    for (auto& actor : shown)
        SelectActor(actor, PICK_SUBTRACT, false);
}

// Paints one actor, or with a null actor all registered ones that the display mode shows. With on
// set to false the selection colour disappears while the selected flags stay, so it can be painted
// again later.
void VtkDisplay::selectedActorHighlighting(bool on, vtkSmartPointer<VtkDisplayActor> actor)
{
    std::vector<VtkDisplayActor*> actors;
    if (actor) {
        // The actor is looked up by its name, so one that has been removed from the view is not
        // painted.
        if (VtkDisplayActor* registered = findActor(actor->GetName()))
            actors.push_back(registered);
    } else {
        for (auto& entry : displayActors)
            actors.push_back(entry.second);
    }
    for (VtkDisplayActor* a : actors) {
        if ((a->GetDisplayMode() & displayMode) == 0)
            continue;
        const bool select = on && a->GetIsSelected();
        paint(a, select, highlighters.selectionColor);
        for (auto& part : *a->GetOtherParts()) {
            // A part has its own selected flag, and paint tests that flag, so it is copied from
            // the main actor first.
            part->SetIsSelected(a->GetIsSelected());
            paint(part, select, highlighters.selectionColor);
        }
    }
}

QString VtkDisplay::getSelectedActorNameAsQString() const
{
    QString name;
    // The loop does not stop at the first match. With several actors selected, the last one
    // visited gives the name, and with none it stays empty.
    for (const auto& entry : displayActors)
        if (entry.second->GetIsSelected())
            name = QString::fromStdString(entry.first);
    return name;
}

std::vector<std::string> VtkDisplay::GetActorsWithSelectedNodes() const
{
    std::vector<std::string> names;
    for (const auto& entry : displayActors)
        if (entry.second->GetNoSelectedPoints() != 0)
            names.push_back(entry.first);
    return names;
}

bool VtkDisplay::IsFrameSelected(std::string frameName) const
{
    // A frame consists of several part actors, and the first axis part stands for the whole. A
    // frame that is not in the view counts as not selected.
    VtkDisplayActor* part = findActor(frameName + axisPartsNameSuffix[0]);
    return part && part->GetIsSelected();
}

// ---------------------------------------------------------------- cells

void VtkDisplay::SelectCell(int* displayPosition, PICK_APPENDING_STYLE style, bool force, bool forcedValue)
{
    const PickHit hit = resolvePick(displayPosition);
    if (!hit.actor || hit.actor->GetIsGroupOfPoints())
        return;
    selectCell(hit.actor, hit.id, style, force, forcedValue);
}

// Toggles one cell, or sets it to forcedValue when force is given, and keeps the original bits,
// the count and the displayed bits in step. The picked cell is an index into the displayed data.
void VtkDisplay::selectCell(VtkDisplayActor* actor, vtkIdType pickedCell, PICK_APPENDING_STYLE style, bool force,
                            bool forcedValue)
{
    vtkPointSet* original = actor->GetOriginalDataSet();
    vtkPointSet* shown = displayedData(actor);
    if (!original || !shown)
        return;
    vtkDataArray* ids = idArray(shown->GetCellData(), originalCellIdsArrayName);
    // With an id array the pick is translated to an original cell. Without one the index is used
    // as it is, and the range check below covers that case.
    const vtkIdType c = ids ? checkedId(ids, pickedCell, original->GetNumberOfCells()) : pickedCell;
    if (c < 0 || c >= original->GetNumberOfCells())
        return;
    const bool existed = original->GetCellData()->GetAbstractArray(selectedName) != nullptr;
    vtkBitArray* cells = vtkSelectionTools::ObtainSelectionArrayCells(original, false);
    // A newly created selection array has to pass through the mapper's input before it can be used
    // there. The update may replace that input, so the displayed data and its ids are fetched
    // again.
    if (!existed) {
        original->Modified();
        actor->GetMapper()->Update();
        shown = displayedData(actor);
        ids = idArray(shown->GetCellData(), originalCellIdsArrayName);
    }
    // Read before the array is cleared, as the toggle depends on the state the user saw.
    const int old = cells->GetValue(c);
    // These styles clear the actor's other cells first. If cells 3, 5 and 8 are selected and 5 is
    // picked, the toggle gives 0 and the count ends at 0. If 6 is picked instead, only 6 remains
    // and the count is 1.
    const bool cleared = (style == PICK_SUBTRACT || style == PICK_RESET) && actor->GetNoSelectedCells() != 0;
    if (cleared)
        vtkSelectionTools::ObtainSelectionArrayCells(original, true);
    const int value = force ? int(forcedValue) : old != 1 ? 1 : 0;
    cells->SetValue(c, value);
    cells->Modified();
    if (cleared) {
        actor->AllCellsDeselected();
        // After clearing, the count depends on this one cell alone. The branches below adjust it
        // by one only when the bit really changed, so forcing a value that is already set leaves
        // it alone.
        actor->CellsSelected(value == 1 ? 1 : 0);
    } else if (old == 0 && value == 1) {
        actor->CellsSelected(1);
    } else if (old == 1 && value == 0) {
        actor->CellsDeselected(1);
    }
    // The default style clears cells on other actors but keeps those on this one.
    if (style == PICK_DEFAULT || style == PICK_RESET)
        for (auto& entry : displayActors)
            if (entry.second != actor && entry.second->GetNoSelectedCells() != 0)
                deselectCells(entry.second);
    // When both pointers are the same data set, the bit has already been written above.
    if (ids && shown != original) {
        vtkBitArray* mirror =
            vtkSelectionTools::ObtainSelectionArrayCells(shown, style == PICK_SUBTRACT || style == PICK_RESET);
        // One original cell can be displayed as several, such as the faces of a solid element, and
        // these carry the same id. The whole array is searched so they change together and not
        // just the face under the mouse.
        for (vtkIdType i = 0; i < ids->GetNumberOfTuples() && i < mirror->GetNumberOfTuples(); ++i)
            if (static_cast<vtkIdType>(ids->GetTuple1(i)) == c)
                mirror->SetValue(i, value);
        mirror->Modified();
    }
    highlightElementsByScalars(actor, selectedName, false, nullptr);
}

// Counts for each cell how many of its pixels the rubber band covers, and changes the selection
// only when that count leaves or reaches zero. A cell covered by three pixels is selected at the
// first, unaffected by the next two, and returned only when the third is taken away.
void VtkDisplay::SelectCellPixel(int* displayPosition, bool add, PICK_APPENDING_STYLE style)
{
    const PickHit hit = resolvePick(displayPosition);
    if (!hit.actor || hit.actor->GetIsGroupOfPoints())
        return;
    vtkPointSet* original = hit.actor->GetOriginalDataSet();
    vtkPointSet* shown = displayedData(hit.actor);
    if (!original || !shown)
        return;
    vtkDataArray* ids = idArray(shown->GetCellData(), originalCellIdsArrayName);
    // The count belongs to the original cell where ids exist, so pixels on different displayed
    // faces of one element add up in a single counter.
    vtkPointSet* holder = ids ? original : shown;
    const vtkIdType c = ids ? checkedId(ids, hit.id, original->GetNumberOfCells()) : hit.id;
    if (c < 0)
        return;
    vtkIntArray* hits = vtkSelectionTools::ObtainCellPixelHitArray(holder, false);
    const int n = hits->GetValue(c);
    if (add) {
        hits->SetValue(c, n + 1);
        // The append style is passed in both branches, so other cells and actors are not cleared
        // during the drag. The caller's own style decides only the direction: with append the
        // first pixel selects and the last one deselects, with other styles it is the reverse.
        if (n == 0)
            selectCell(hit.actor, hit.id, PICK_APPEND, true, style == PICK_APPEND);
    } else if (n > 0) {
        hits->SetValue(c, n - 1);
        if (n == 1)
            selectCell(hit.actor, hit.id, PICK_APPEND, true, style != PICK_APPEND);
    }
    holder->GetCellData()->SetActiveScalars(selectedName);
}

void VtkDisplay::RemoveCellPixelHitArrays()
{
    for (auto& entry : displayActors) {
        if ((entry.second->GetDisplayMode() & displayMode) == 0)
            continue;
        // The counters may sit on either data set, depending on whether the id array was there, so
        // both are handled. Removing an array that is not present has no effect.
        for (vtkPointSet* data : {entry.second->GetOriginalDataSet().Get(), displayedData(entry.second)})
            if (data)
                data->GetCellData()->RemoveArray(vtkSelectionTools::hitPixelCountName);
    }
}

void VtkDisplay::deselectCells(vtkSmartPointer<VtkDisplayActor> actor)
{
    if (!actor)
        return;
    vtkPointSet* original = actor->GetOriginalDataSet();
    vtkPointSet* shown = displayedData(actor);
    // An id array means that original and displayed data have separate bits, so the original's are
    // cleared here and the displayed ones below. An actor without displayed data has only its
    // original to clear.
    if (shown && original && idArray(shown->GetCellData(), originalCellIdsArrayName))
        vtkSelectionTools::ObtainSelectionArrayCells(original, true);
    if (vtkPointSet* data = shown ? shown : original)
        vtkSelectionTools::ObtainSelectionArrayCells(data, true)->Modified();
    actor->AllCellsDeselected();
}

void VtkDisplay::DeselectAllCells()
{
    for (auto& entry : displayActors)
        deselectCells(entry.second);
}

// ---------------------------------------------------------------- points

void VtkDisplay::SelectMeshNode(int* displayPosition, PICK_APPENDING_STYLE style)
{
    double p[3];
    PickHit hit;
    // The hit names a cell and p the spot on it. Both are needed, as the node is chosen from that
    // cell's own points.
    if (!pickedPointOnMesh(displayPosition, p, hit))
        return;
    vtkPointSet* shown = displayedData(hit.actor);
    vtkPointSet* original = hit.actor->GetOriginalDataSet();
    if (!shown || !original)
        return;
    const vtkIdType d = vtkSelectionTools::FindClosestCellPointToPoint(shown, hit.id, p);
    if (d < 0)
        return;
    vtkDataArray* ids = idArray(shown->GetPointData(), originalPointIdsArrayName);
    // The displayed point index d is translated to an original index o. Both are kept: the
    // selection is stored under o and its displayed copy under d.
    const vtkIdType o = ids ? checkedId(ids, d, original->GetNumberOfPoints()) : d;
    if (o < 0 || o >= original->GetNumberOfPoints())
        return;
    const int value = selectPointEvaluate(hit.actor, int(o), style, false, 1);
    // Evaluating the selection may have updated the mapper, so the displayed data is fetched again
    // and d is checked against its size.
    shown = displayedData(hit.actor);
    if (shown != original && d < shown->GetNumberOfPoints()) {
        vtkBitArray* mirror = vtkSelectionTools::ObtainSelectionArrayPoints(shown, false);
        mirror->SetValue(d, value);
        mirror->Modified();
    }
    HighlightSelectedPoints(hit.actor->GetName(), pointRadius / pointRadiusDivisor, false);
}

// Sets one original point and returns the value written, which the caller copies to the displayed
// data. An invalid actor or id returns 0 without any change.
int VtkDisplay::selectPointEvaluate(vtkSmartPointer<VtkDisplayActor> actor, int pointId, PICK_APPENDING_STYLE style,
                                    bool force, int forcedValue)
{
    vtkPointSet* original = actor ? actor->GetOriginalDataSet() : nullptr;
    if (!original || pointId < 0 || pointId >= original->GetNumberOfPoints())
        return 0;
    const bool existed = original->GetPointData()->GetAbstractArray(selectedName) != nullptr;
    vtkBitArray* points = vtkSelectionTools::ObtainSelectionArrayPoints(original, false);
    if (!existed) {
        original->Modified();
        if (actor->GetMapper())
            actor->GetMapper()->Update();
        points = vtkSelectionTools::ObtainSelectionArrayPoints(original, false);
    }
    // Taken before anything is cleared, for the same reason as with cells: the toggle starts from
    // the state before the click.
    const int old = points->GetValue(pointId);
    const int value = force ? forcedValue : old != 1 ? 1 : 0;
    const bool cleared = (style == PICK_SUBTRACT || style == PICK_RESET) && actor->GetNoSelectedPoints() != 0;
    // deselectPoints also empties the count, so when a point goes from 0 to 1 afterwards the count
    // ends at 1.
    if (cleared)
        deselectPoints(actor);
    if (old == 0 && value == 1)
        actor->PointsSelected(1);
    else if (!cleared && old != value)
        actor->PointsDeselected(1);
    if (style == PICK_DEFAULT || style == PICK_RESET)
        for (auto& entry : displayActors)
            if (entry.second != actor && entry.second->GetNoSelectedPoints() != 0)
                deselectPoints(entry.second);
    // The value is written last. Actors can share a point array, so deselecting the others
    // beforehand may clear this very bit.
    points = vtkSelectionTools::ObtainSelectionArrayPoints(original, false);
    points->SetValue(pointId, value);
    points->Modified();
    return value;
}

void VtkDisplay::deselectPoints(vtkSmartPointer<VtkDisplayActor> actor)
{
    if (!actor)
        return;
    vtkPointSet* original = actor->GetOriginalDataSet();
    vtkPointSet* shown = displayedData(actor);
    if (original && shown) {
        vtkBitArray* originalBits = vtkSelectionTools::ObtainSelectionArrayPoints(original, false);
        vtkBitArray* shownBits = vtkSelectionTools::ObtainSelectionArrayPoints(shown, false);
        vtkDataArray* ids = idArray(shown->GetPointData(), originalPointIdsArrayName);
        // Walks the displayed bits and clears each set one together with the original point it
        // maps to. Without an id array both have the same index. An id that does not fit clears
        // only the displayed bit.
        for (vtkIdType i = 0; i < shownBits->GetNumberOfTuples(); ++i) {
            if (shownBits->GetValue(i) != 1)
                continue;
            shownBits->SetValue(i, 0);
            const vtkIdType o = ids ? checkedId(ids, i, original->GetNumberOfPoints()) : i;
            if (o >= 0 && o < originalBits->GetNumberOfTuples())
                originalBits->SetValue(o, 0);
        }
        originalBits->Modified();
        shownBits->Modified();
    }
    actor->AllPointsDeselected();
}

// Clears both arrays outright, without going through ids, and does so for actors outside the
// current display mode too.
void VtkDisplay::deselectAllPoints()
{
    for (auto& entry : displayActors) {
        if (vtkPointSet* original = entry.second->GetOriginalDataSet())
            vtkSelectionTools::ObtainSelectionArrayPoints(original, true);
        if (vtkPointSet* shown = displayedData(entry.second))
            vtkSelectionTools::ObtainSelectionArrayPoints(shown, true)->Modified();
        entry.second->AllPointsDeselected();
    }
}

// Returns the picked id, or -1 on a miss, on an actor other than the named one, or on an id
// outside the original points. An empty name accepts any actor.
int VtkDisplay::SelectGlyphedPoint(int* displayPosition, PICK_APPENDING_STYLE style, std::string actorName)
{
    const PickHit hit = resolvePick(displayPosition);
    if (!hit.actor)
        return -1;
    if (!actorName.empty() && actorName != hit.actor->GetName())
        return -1;
    const vtkIdType g = hit.id;
    // For an actor that is not drawn with glyphs the id is reported, but nothing is selected.
    if (!vtkGlyph3DMapper::SafeDownCast(hit.actor->GetMapper()))
        return int(g);
    vtkPointSet* original = hit.actor->GetOriginalDataSet();
    if (!original || g >= original->GetNumberOfPoints())
        return -1;
    selectPointEvaluate(hit.actor, int(g), style, false, 1);
    if (korpo::FEModelVTK* model = hit.actor->GetFEModelWithLandmarkInfo()) {
        vtkPointSet* mesh = model->getVTKMesh();
        if (mesh && g < mesh->GetNumberOfPoints()) {
            vtkBitArray* sel = vtkSelectionTools::ObtainSelectionArrayPoints(mesh, false);
            // Groups highlighted earlier are cleared first for the subtract and reset styles. With
            // the others they stay, and only the landmarks of this point change.
            vtkBitArray* groups = vtkSelectionTools::ObtainArrayHighlightedGroupOfPoints(mesh, style == PICK_SUBTRACT ||
                                                                                                   style == PICK_RESET);
            const int s = sel->GetValue(g);
            for (const std::string& landmark : model->getLandmarkAssociatedWithPoint(g)) {
                const std::vector<unsigned>* points = model->getLandmarkPoints(landmark);
                if (!points)
                    continue;
                int state = s;
                // A deselected point does not switch its landmark off while another of the
                // landmark's points is still selected. For points 4, 7 and 9 with 9 selected,
                // deselecting 7 keeps the state at 1, and all three stay highlighted.
                if (s == 0)
                    for (unsigned p : *points)
                        if (vtkIdType(p) != g && vtkIdType(p) < sel->GetNumberOfTuples() && sel->GetValue(p) == 1)
                            state = 1;
                for (unsigned p : *points)
                    if (vtkIdType(p) < groups->GetNumberOfTuples())
                        groups->SetValue(p, state);
            }
            groups->Modified();
            HighlightPoints(hit.actor->GetName(), true, pointRadius, false, vtkSelectionTools::highlightedGroupsName,
                            true);
            SetActorPointHighlightsColor(hit.actor->GetName(), highlighters.groupColor);
        }
    }
    HighlightSelectedPoints(hit.actor->GetName(), pointRadius * 1.1, false);
    Render();
    return int(g);
}

bool VtkDisplay::GetPickedPointOnMesh(int* displayPosition, double* point)
{
    PickHit hit;
    return pickedPointOnMesh(displayPosition, point, hit);
}

// Finds where the view ray through the pixel meets the picked cell. The hit is filled in even when
// no point is found, so callers must go by the return value.
bool VtkDisplay::pickedPointOnMesh(const int* displayPosition, double* point, PickHit& hit)
{
    hit = resolvePick(displayPosition);
    if (!hit.actor || !point)
        return false;
    vtkRenderer* renderer = renderWindow->GetMainRenderer();
    double p0[3], p1[3];
    // Through the pixel's centre, the point the rasteriser tested when it drew the picked cell there.
    if (!vtkSelectionTools::ComputePointInScreenRay(displayPosition[0] + 0.5, displayPosition[1] + 0.5,
                                                    renderer->GetActiveCamera()->GetParallelProjection() != 0, renderer,
                                                    p0, p1))
        return false;
    // The ray is in world coordinates, but the cell's points are stored without the actor's
    // placement. The inverse matrix moves the ray to the data: with an actor shifted by (10, 0,
    // 0), the ray point (12, 0, 5) becomes (2, 0, 5). The resulting point is in data coordinates
    // as well.
    auto transform = vtkSmartPointer<vtkTransform>::New();
    transform->Identity();
    transform->Concatenate(hit.actor->GetMatrix());
    transform->Inverse();
    transform->TransformPoint(p0, p0);
    transform->TransformPoint(p1, p1);
    return vtkSelectionTools::ComputeCellRayIntersection(displayedData(hit.actor), hit.id, p0, p1, point);
}

// Writes the coordinates of the picked cell's corner nearest to the picked spot into point. No
// mesh point is changed, and on a miss point keeps its old values.
void VtkDisplay::movePoint(int* displayPosition, double* point)
{
    double picked[3];
    PickHit hit;
    if (!point || !pickedPointOnMesh(displayPosition, picked, hit))
        return;
    vtkPointSet* shown = displayedData(hit.actor);
    vtkCell* cell = shown->GetCell(hit.id);
    // The start value is larger than any realistic squared distance, so the first corner is taken.
    // Squared distances order the same way as distances and save the root. On a tie the earlier
    // corner stays.
    double best = 1e299;
    for (vtkIdType i = 0; i < cell->GetNumberOfPoints(); ++i) {
        double p[3];
        shown->GetPoint(cell->GetPointId(i), p);
        const double d = vtkMath::Distance2BetweenPoints(p, picked);
        if (d < best) {
            best = d;
            point[0] = p[0];
            point[1] = p[1];
            point[2] = p[2];
        }
    }
}

} // namespace morva
