// The view's selection boxes, blanking, and the selections made from regions or derived from
// other selections.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include <vtkBitArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkMapper.h>
#include <vtkMergePoints.h>
#include <vtkOBBTree.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkPoints.h>
#include <vtkProperty.h>
#include <vtkScalarsToColors.h>
#include <vtkUnstructuredGrid.h>

#include "display/VtkDisplay.h"
#include "display/VtkDisplayActor.h"
#include "display/vtkInternalOpenGLRenderWindow.h"
#include "korpo/FEModelVTK.h"
#include "korpo/vtkSelectionTools.h"

namespace morva {

using korpo::vtkSelectionTools;

namespace {

// One array name serves both cell data and point data. The bits on an actor's original data set
// are the selection itself. The displayed data set carries its own copy, refilled through id
// arrays, and the actor holds a matching count. A change to the bits therefore has to reach the
// count and the displayed copy as well, which is what the two publish helpers below do.
const char* const selectedName = korpo::FEModelVTK::selectedPointsName;

// What is drawn is the mapper's current input, which can differ from the actor's original data
// set. The result is null without an actor, a mapper or an input that is a point set, so callers
// test it before use.
vtkPointSet* displayedData(VtkDisplayActor* actor)
{
    return actor && actor->GetMapper() ? vtkPointSet::SafeDownCast(actor->GetMapper()->GetInput()) : nullptr;
}

// Counts by walking the whole array, so the result follows the bits even when a selection tool
// changed many at once. A null array counts as zero.
int countOnes(vtkBitArray* bits)
{
    int n = 0;
    if (bits)
        for (vtkIdType i = 0; i < bits->GetNumberOfTuples(); ++i)
            n += bits->GetValue(i) == 1;
    return n;
}

// Builds the actor name from a box's key in the highlighters' map, so key 3 gives the prefix
// followed by 3. SelectSelectionBox takes the key back out by skipping the prefix length, so the
// two have to change together.
std::string boxName(int id)
{
    return morva_cur_selection_box + std::to_string(id);
}

// Copies the original's bits onto the displayed data set through its id array.
void mirror(vtkBitArray* originalBits, vtkPointSet* shown, vtkDataArray* ids, bool cells)
{
    // The displayed array is obtained without asking for a reset, because the loop below
    // overwrites the entries that have a usable id.
    vtkBitArray* shownBits = cells ? vtkSelectionTools::ObtainSelectionArrayCells(shown, false)
                                   : vtkSelectionTools::ObtainSelectionArrayPoints(shown, false);
    // Several displayed entries may carry the same original id. With ids 5, 5, 8 and only original
    // bit 5 set, the displayed bits become 1, 1, 0.
    for (vtkIdType i = 0; i < shownBits->GetNumberOfTuples() && i < ids->GetNumberOfTuples(); ++i) {
        const vtkIdType o = static_cast<vtkIdType>(ids->GetTuple1(i));
        // An id outside the original bits leaves the displayed bit as it was instead of reading
        // beyond the array.
        if (o >= 0 && o < originalBits->GetNumberOfTuples())
            shownBits->SetValue(i, originalBits->GetValue(o));
    }
    // Writing single values does not touch the array's modification time, so it is raised by hand
    // for the mapper to notice the new bits.
    shownBits->Modified();
}

// Takes an actor's new cell selection into its count and onto the displayed data set.
void publishCellSelection(VtkDisplayActor* actor, vtkBitArray* bits, const std::string& idsName)
{
    // CellsSelected adds to the running count, so the count is emptied first. Otherwise cells that
    // were selected before would be counted twice.
    actor->AllCellsDeselected();
    actor->CellsSelected(countOnes(bits));
    vtkPointSet* shown = displayedData(actor);
    // Without an id array there is no mapping from displayed to original cells, and only the count
    // is updated.
    if (vtkDataArray* ids = shown ? shown->GetCellData()->GetArray(idsName.c_str()) : nullptr) {
        actor->GetOriginalDataSet()->GetCellData()->SetActiveScalars(selectedName);
        mirror(bits, shown, ids, true);
    }
}

// Takes an actor's new node selection into its count and onto the displayed data set.
void publishPointSelection(VtkDisplayActor* actor, vtkBitArray* bits, const std::string& idsName)
{
    // Same order as for cells: empty the count, then add the number of set bits.
    actor->AllPointsDeselected();
    actor->PointsSelected(countOnes(bits));
    vtkPointSet* shown = displayedData(actor);
    if (vtkDataArray* ids = shown ? shown->GetPointData()->GetArray(idsName.c_str()) : nullptr)
        mirror(bits, shown, ids, false);
}

} // namespace

// ---------------------------------------------------------------- selection boxes

void VtkDisplay::addBoxesOf(vtkPoints* points)
{
    // Each cluster of nearby points gets a box of its own, so selections that lie far apart do not
    // end up in one large box.
    for (const auto& cluster : vtkSelectionTools::CreateSpatialClusters(points, 0.02, 10)) {
        auto box = std::make_shared<korpo::vtkOBBNodeWNeighbors>();
        double sizes[3];
        // ComputeOBB writes a corner and three edge vectors ordered from longest to shortest. They
        // go straight into the box, in the layout SelectByBox takes when the box is later used as
        // a region. The sizes are a required output that is not used here.
        vtkOBBTree::ComputeOBB(cluster, box->Corner, box->Axes[0], box->Axes[1], box->Axes[2], sizes);
        vtkSmartPointer<VtkDisplayActor> actor = highlighters.SelectionBox(box);
        // The boxes join the overlay layer one at a time. Drawing is left to the callers, which
        // refresh once after the last box.
        AddActor(actor, actor->GetName(), false, OVERLAYS, false, false);
    }
}

// Collects the corner points of the selected cells over the actors that are shown, then boxes
// them. The original data sets are read rather than the displayed ones, so the cell indices match
// the selection bits directly.
void VtkDisplay::BuildBoxesBySelCells()
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto locator = vtkSmartPointer<vtkMergePoints>::New();
    locator->SetDivisions(10, 10, 10);
    // The locator has to be initialised before its first insertion, but only once, since doing it
    // again would drop the points gathered from earlier actors. It waits for the first actor that
    // qualifies because it needs bounds.
    bool initialised = false;
    for (auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        vtkPointSet* original = actor->GetOriginalDataSet();
        // The count is a cheap test that avoids scanning the bits of actors with no selected
        // cells. Hidden actors and those whose display mode shares no bit with the current one are
        // left out too.
        if (!original || actor->GetNoSelectedCells() == 0 || !actor->GetVisibility() ||
            (actor->GetDisplayMode() & displayMode) == 0)
            continue;
        auto* bits = vtkBitArray::SafeDownCast(original->GetCellData()->GetArray(selectedName));
        if (!bits)
            continue;
        if (!initialised) {
            double bounds[6];
            original->GetBounds(bounds);
            // Later actors may reach outside these bounds: the locator grows its own.
            for (int k = 0; k < 3; ++k) {
                // Each side is moved out by a million units, so a range of 0 to 2 becomes -1000000
                // to 1000002.
                bounds[2 * k] -= 1e6;
                bounds[2 * k + 1] += 1e6;
            }
            locator->InitPointInsertion(points, bounds);
            initialised = true;
        }
        auto ids = vtkSmartPointer<vtkIdList>::New();
        // The loop stops at the shorter of the cell count and the bit count, so an array that does
        // not fit the data set is not read past its end.
        for (vtkIdType c = 0; c < original->GetNumberOfCells() && c < bits->GetNumberOfTuples(); ++c) {
            if (bits->GetValue(c) != 1)
                continue;
            original->GetCellPoints(c, ids);
            for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
                vtkIdType made;
                // Neighbouring cells share corners, and the locator stores coincident points once.
                // Two hexahedra joined at a face contribute 12 points rather than 16, so shared
                // corners do not weigh double when the box axes are computed.
                locator->InsertUniquePoint(original->GetPoint(ids->GetId(k)), made);
            }
        }
    }
    addBoxesOf(points);
    Refresh(false);
}

// Works like the cell variant, but takes the selected points themselves. No locator is needed,
// since a point is visited once per data set.
void VtkDisplay::BuildBoxesBySelPoints()
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    std::set<vtkBitArray*> seen;
    for (auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        vtkPointSet* original = actor->GetOriginalDataSet();
        if (!original || actor->GetNoSelectedPoints() == 0 || !actor->GetVisibility() ||
            (actor->GetDisplayMode() & displayMode) == 0)
            continue;
        auto* bits = vtkBitArray::SafeDownCast(original->GetPointData()->GetArray(selectedName));
        // Actors can share one selection array. The insert fails for an array already handled,
        // which keeps its points from being added a second time.
        if (!bits || !seen.insert(bits).second)
            continue;
        for (vtkIdType i = 0; i < original->GetNumberOfPoints() && i < bits->GetNumberOfTuples(); ++i)
            if (bits->GetValue(i) == 1)
                points->InsertNextPoint(original->GetPoint(i));
    }
    addBoxesOf(points);
    Refresh(false);
}

// The actor names are derived from the map's keys, so the actors have to be removed while the map
// is still filled. The index goes back to -1, which stands for no selected box.
void VtkDisplay::ClearSelectionBoxes()
{
    for (const auto& box : highlighters.selectionBoxes)
        RemoveActor(boxName(box.first), true);
    highlighters.selectedBox = -1;
    highlighters.selectionBoxes.clear();
}

void VtkDisplay::RemoveSelectedBox()
{
    if (highlighters.selectedBox == -1)
        return;
    // The name is built from the selected index, so the actor is removed before the highlighters
    // drop that box and its index.
    RemoveActor(boxName(highlighters.selectedBox), true);
    highlighters.RemoveSelectedBox();
}

// Moves the selection by one box and returns the new index, or -1 when none is selected. The old
// box gets its normal colour before the step, because afterwards its index is no longer known
// here.
int VtkDisplay::stepSelectionBox(bool next)
{
    if (highlighters.selectedBox != -1) {
        SetObjectColor(boxName(highlighters.selectedBox), highlighters.selectionColor);
        SetObjectOpacity(boxName(highlighters.selectedBox), 0.5f);
    }
    next ? highlighters.SelectNextSelectionBox() : highlighters.SelectPrevSelectionBox();
    // The step can end with no selected box, and then there is nothing to recolour.
    if (highlighters.selectedBox != -1) {
        SetObjectColor(boxName(highlighters.selectedBox), highlighters.groupColor);
        SetObjectOpacity(boxName(highlighters.selectedBox), 0.5f);
    }
    return highlighters.selectedBox;
}

int VtkDisplay::SelectNextSelectionBox()
{
    return stepSelectionBox(true);
}
int VtkDisplay::SelectPrevSelectionBox()
{
    return stepSelectionBox(false);
}

// Selects a box from its actor name by parsing the number after the prefix. An unusable name or an
// unknown number leaves the current selection unchanged.
void VtkDisplay::SelectSelectionBox(std::string name)
{
    // substr throws when its start lies beyond the end of the string, so shorter names are turned
    // away first. A name of exactly the prefix length yields an empty tail, which the check after
    // strtol rejects.
    if (name.size() < morva_cur_selection_box.size())
        return;
    const std::string tail = name.substr(morva_cur_selection_box.size());
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for a failure of this call.
    errno = 0;
    char* end = nullptr;
    const long id = std::strtol(tail.c_str(), &end, 10);
    // A long can be wider than an int. A tail of 3000000000 may parse without ERANGE and would
    // change value in the cast below, so the range is tested explicitly.
    if (end == tail.c_str() || errno == ERANGE || id < INT_MIN || id > INT_MAX)
        return;
    if (highlighters.selectionBoxes.count(int(id)))
        highlighters.selectedBox = int(id);
}

// Applies the setting to the existing boxes and stores it in the highlighters, so the choice is
// kept even while there are no boxes.
void VtkDisplay::SetBoxesVisible(bool visualize)
{
    for (const auto& box : highlighters.selectionBoxes)
        SetActorVisible(boxName(box.first), visualize);
    highlighters.visualizeBoxes = visualize;
}

void VtkDisplay::setOptionVisualizeBoxes(QVariant value)
{
    const bool on = value.toBool();
    SetBoxesVisible(on);
    // Boxes live in the overlay layer. If that layer is not part of the display mode, making them
    // visible would show nothing, so the layer is switched on and the view refreshed. Otherwise a
    // render is enough. Switching boxes off leaves the layer on.
    if (on && (displayMode & OVERLAYS) == 0) {
        displayMode |= OVERLAYS;
        emit displayModeChanged();
        Refresh(false);
    } else {
        Render();
    }
    emit optionVisualizeBoxesChanged();
}

// Uses the selected box as a region, adding to the selection or subtracting from it. The result
// says whether a box was there: it is false for index -1 or an empty entry, and true even when the
// selection target is 0 and nothing is selected.
bool VtkDisplay::SelectBySelectedBox(bool deselect)
{
    auto it = highlighters.selectionBoxes.find(highlighters.selectedBox);
    if (it == highlighters.selectionBoxes.end() || !it->second)
        return false;
    if (selectionTarget != 0) {
        // The local shared pointer keeps the box alive during the call, since SelectByBox works on
        // its corner and axes in place.
        const std::shared_ptr<korpo::vtkOBBNodeWNeighbors> box = it->second;
        SelectByBox(box->Corner, box->Axes, deselect ? PICK_SUBTRACT : PICK_APPEND,
                    static_cast<korpo::SELECTION_TARGET>(selectionTarget), false);
        if ((selectionTarget & korpo::SELECT_NODES) && !deselect)
            Refresh(false);
    }
    return true;
}

// ---------------------------------------------------------------- blanking

void VtkDisplay::BlankSelectedElements()
{
    // The level is raised before the replacements are made, so the new actors are stamped with it.
    // Unblank finds them again by comparing against the same number.
    ++blankLevel;
    selectionTools->Reset();
    selectionTools->SetSelectionTarget(korpo::SELECT_ELEMENTS);
    // The tool is asked for the unselected cells, which are the ones that stay visible.
    selectionTools->SetExtractUnselectedCells(true);
    // The kept cells carry the id they had in the data set they came from.
    // updateCellScalarsFromParent needs these ids to carry values over from the blanked parent.
    selectionTools->SetKeepOriginalCellIds(true);
    // The reduced grids are collected first and the actors exchanged in a second loop, because
    // removing and adding actors changes the map that the first loop walks.
    std::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>> kept;
    for (auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        vtkPointSet* original = actor->GetOriginalDataSet();
        if (!original || actor->GetNoSelectedCells() == 0 || !actor->GetVisibility() ||
            (actor->GetDisplayMode() & displayMode) == 0)
            continue;
        selectionTools->SetInputData(original);
        selectionTools->Modified();
        selectionTools->Update();
        auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
        // The tool's output is refilled for the next actor, so its arrays are taken over into a
        // separate grid. With no output the grid stays empty, and the actor is still replaced.
        if (vtkUnstructuredGrid* out = selectionTools->GetExtractedCells())
            grid->ShallowCopy(out);
        kept[entry.first] = grid;
    }
    // Drops the tool's hold on the last data set before the actors are exchanged.
    selectionTools->SetInputData(static_cast<vtkDataObject*>(nullptr));
    for (auto& entry : kept) {
        // This smart pointer keeps the old actor alive once it is removed from the map.
        // SetBlankParent then hands it to the successor.
        vtkSmartPointer<VtkDisplayActor> old = displayActors[entry.first];
        auto property = vtkSmartPointer<vtkProperty>::New();
        // The property is copied deeply, so later colour changes on the successor do not alter the
        // look of the actor that Unblank brings back.
        property->DeepCopy(old->GetProperty());
        RemoveActor(entry.first, false);
        AddVtkPointSet(entry.second, entry.first, old->GetIsPersistent(), old->GetDisplayMode(),
                       old->GetPickable() != 0, false);
        VtkDisplayActor* successor = findActor(entry.first);
        if (!successor)
            continue;
        successor->SetProperty(property);
        successor->SetBaseColor(*old->GetBaseColor());
        // Blanking again builds a chain. An actor A blanked twice gives A1 with parent A and level
        // 1, then A2 with parent A1 and level 2, with only A2 on display.
        successor->SetBlankParent(old, blankLevel);
        // The highlight actors stay registered; the successor takes them over.
        successor->SetPointHighlights(old->GetPointHighlights());
        successor->SetSelectedPointHighlights(old->GetSelectedPointHighlights());
        if (old->GetPointHighlights())
            HighlightPoints(entry.first, successor->GetIsPersistent(), 0.0, true, std::string(), false);
        if (old->GetSelectedPointHighlights())
            HighlightSelectedPoints(entry.first, pointRadius / pointRadiusDivisor, true);
    }
    selectionTools->Reset();
    emit blankLevelChanged();
    Refresh(false);
}

// Undoes the last blanking step, or with unblankAll every step at once. For a chain A, A1, A2 at
// level 2, a single step brings back A1 and the next one A, while unblankAll goes from A2 directly
// to A.
void VtkDisplay::Unblank(bool unblankAll)
{
    // Below level 0 nothing is blanked: the level stays there.
    if (!unblankAll && blankLevel == 0) {
        emit blankLevelChanged();
        Refresh(false);
        return;
    }
    // The actors to bring back are gathered first, since the exchange below changes the map being
    // walked.
    std::vector<vtkSmartPointer<VtkDisplayActor>> restored;
    for (auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        if (!actor->GetBlankParent())
            continue;
        if (unblankAll) {
            vtkSmartPointer<VtkDisplayActor> first = actor->GetBlankParent();
            // Follows the parents up to the actor that was never a successor, skipping the steps
            // in between.
            while (first->GetBlankParent())
                first = first->GetBlankParent();
            restored.push_back(first);
        } else if (actor->GetBlankLevel() == blankLevel) {
            restored.push_back(actor->GetBlankParent());
        }
    }
    for (auto& parent : restored) {
        const std::string name = parent->GetName();
        // Parent and successor go by the same name, so the successor has to leave before the
        // parent can be registered under it.
        RemoveActor(name, true);
        AddActor(parent, name, parent->GetIsPersistent(), parent->GetDisplayMode(), parent->GetPickable() != 0, false);
        // The highlight actors the parent still holds are registered again under their own names
        // and with their own display settings. Null entries are skipped.
        for (const auto& highlight : {parent->GetPointHighlights(), parent->GetSelectedPointHighlights()})
            if (highlight)
                AddActor(highlight, highlight->GetName(), highlight->GetIsPersistent(), highlight->GetDisplayMode(),
                         highlight->GetPickable() != 0, false);
        if (parent->GetMapper())
            parent->GetMapper()->Update();
        // Element colouring is only wanted while faces or elements are the picking target.
        if (selectionTarget == korpo::SELECT_FACES || selectionTarget == korpo::SELECT_ELEMENTS)
            highlightElementsByScalars(parent, selectedName, false, nullptr);
    }
    blankLevel = unblankAll ? 0 : blankLevel - 1;
    emit blankLevelChanged();
    Refresh(false);
}

// Carries a cell array from a blanked parent to its successor in two hops: from the parent's
// original data to the successor's original data, then on to the displayed data. Each hop looks up
// its source tuple through an id array.
void VtkDisplay::updateCellScalarsFromParent(vtkSmartPointer<VtkDisplayActor> actor, std::string arrayName)
{
    if (!actor)
        return;
    vtkSmartPointer<VtkDisplayActor> parent = actor->GetBlankParent();
    vtkPointSet* original = actor->GetOriginalDataSet();
    vtkPointSet* shown = displayedData(actor);
    // An actor without a blank parent is the root of the chain and already holds the values, so
    // the recursion ends here.
    if (!parent || !original || !shown)
        return;
    vtkDataArray* oIds = original->GetCellData()->GetArray(originalCellIdsArrayName.c_str());
    vtkDataArray* dIds = shown->GetCellData()->GetArray(originalCellIdsArrayName.c_str());
    if (!oIds || !dIds)
        return;
    // The parent may be a successor itself, so it is brought up to date first. Values thus travel
    // down from the root through each blanking step.
    updateCellScalarsFromParent(parent, arrayName);
    vtkPointSet* parentData = parent->GetOriginalDataSet();
    vtkDataArray* src = parentData ? parentData->GetCellData()->GetArray(arrayName.c_str()) : nullptr;
    if (!src)
        return;
    // Returns the named array of a data set, making one of the source's type when it is missing or
    // has another number of components. SetTuple between arrays needs equal component counts.
    const auto obtain = [&](vtkPointSet* data, vtkIdType tuples) {
        vtkDataArray* array = data->GetCellData()->GetArray(arrayName.c_str());
        if (!array || array->GetNumberOfComponents() != src->GetNumberOfComponents()) {
            vtkDataArray* made = src->NewInstance();
            made->SetName(arrayName.c_str());
            made->SetNumberOfComponents(src->GetNumberOfComponents());
            made->SetNumberOfTuples(tuples);
            data->GetCellData()->AddArray(made);
            // The cell data holds its own reference after AddArray, so this only gives up the
            // local one and the pointer stays valid.
            made->Delete();
            array = made;
        }
        return array;
    };
    vtkDataArray* own = obtain(original, oIds->GetNumberOfTuples());
    vtkDataArray* shownArray = obtain(shown, dIds->GetNumberOfTuples());
    // Ids are checked against what they index: a stale id array leaves its tuple unchanged.
    for (vtkIdType i = 0; i < oIds->GetNumberOfTuples() && i < own->GetNumberOfTuples(); ++i) {
        const vtkIdType o = static_cast<vtkIdType>(oIds->GetTuple1(i));
        if (o >= 0 && o < src->GetNumberOfTuples())
            own->SetTuple(i, o, src);
    }
    // Runs after the loop above because it reads the array filled there. These ids index the
    // successor's own cells, not the parent's.
    for (vtkIdType i = 0; i < dIds->GetNumberOfTuples() && i < shownArray->GetNumberOfTuples(); ++i) {
        const vtkIdType o = static_cast<vtkIdType>(dIds->GetTuple1(i));
        if (o >= 0 && o < own->GetNumberOfTuples())
            shownArray->SetTuple(i, o, own);
    }
    own->Modified();
    shownArray->Modified();
}

// ---------------------------------------------------------------- regions

void VtkDisplay::selectBySelectionTools(PICK_APPENDING_STYLE style, korpo::SELECTION_TARGET target)
{
    // Applies the region to the actors on display. The caller must already have set that region on
    // selectionTools, since only the target, the deselect flag and the input are set here.
    const bool cells = (target & (korpo::SELECT_FACES | korpo::SELECT_ELEMENTS)) != 0;
    const bool nodes = (target & korpo::SELECT_NODES) != 0;
    selectionTools->SetDeselect(style == PICK_SUBTRACT);
    selectionTools->SetSelectionTarget(target);
    std::vector<vtkSmartPointer<VtkDisplayActor>> eligible;
    for (auto& entry : displayActors)
        if ((entry.second->GetDisplayMode() & displayMode) && entry.second->GetPickable() &&
            entry.second->GetVisibility() && entry.second->GetOriginalDataSet())
            eligible.push_back(entry.second);
    // The replacing styles clear the old selection of the eligible actors before the tool runs.
    // Clearing inside the next loop could wipe nodes just selected through an array that two
    // actors share.
    if (style == PICK_DEFAULT || style == PICK_RESET)
        for (auto& actor : eligible) {
            if (cells && !actor->GetIsGroupOfPoints())
                deselectCells(actor);
            if (nodes)
                deselectPoints(actor);
        }
    std::set<vtkBitArray*> seen;
    for (auto& actor : eligible) {
        vtkPointSet* original = actor->GetOriginalDataSet();
        int actorTarget = target;
        // When an earlier actor already brought this point array through the tool, the node target
        // is dropped for this one. Its count and displayed copy are still updated below.
        if (nodes && !seen.insert(vtkSelectionTools::ObtainSelectionArrayPoints(original, false)).second)
            actorTarget &= ~int(korpo::SELECT_NODES);
        // Groups of points take part in node selection only.
        if (actor->GetIsGroupOfPoints())
            actorTarget &= ~int(korpo::SELECT_FACES | korpo::SELECT_ELEMENTS);
        selectionTools->SetSelectionTarget(actorTarget);
        selectionTools->SetInputData(original);
        selectionTools->Modified();
        selectionTools->Update();
        if (cells && !actor->GetIsGroupOfPoints()) {
            actor->AllCellsDeselected();
            // The tool changes bits without reporting how many, so the count is rebuilt from the
            // array instead of adjusted.
            actor->CellsSelected(countOnes(vtkSelectionTools::ObtainSelectionArrayCells(original, false)));
        }
        if (nodes) {
            actor->AllPointsDeselected();
            actor->PointsSelected(countOnes(vtkSelectionTools::ObtainSelectionArrayPoints(original, false)));
        }
        original->Modified();
        if (actor->GetMapper())
            actor->GetMapper()->Update();
        if (vtkPointSet* shown = displayedData(actor)) {
            if (cells && !actor->GetIsGroupOfPoints())
                if (vtkDataArray* ids = shown->GetCellData()->GetArray(originalCellIdsArrayName.c_str()))
                    mirror(vtkSelectionTools::ObtainSelectionArrayCells(original, false), shown, ids, true);
            if (nodes)
                if (vtkDataArray* ids = shown->GetPointData()->GetArray(originalPointIdsArrayName.c_str()))
                    mirror(vtkSelectionTools::ObtainSelectionArrayPoints(original, false), shown, ids, false);
        }
        if (cells && !actor->GetIsGroupOfPoints())
            highlightElementsByScalars(actor, selectedName, false, nullptr);
        if (nodes)
            HighlightSelectedPoints(actor->GetName(), pointRadius / pointRadiusDivisor, true);
    }
    selectionTools->SetInputData(static_cast<vtkDataObject*>(nullptr));
    // The loop narrows the target for single actors, so the requested one is put back, and the
    // deselect flag is cleared for the next user of the shared tool.
    selectionTools->SetSelectionTarget(target);
    selectionTools->SetDeselect(false);
}

void VtkDisplay::SelectByBox(double origin[3], double axes[3][3], PICK_APPENDING_STYLE style,
                             korpo::SELECTION_TARGET target, bool showBox)
{
    selectionTools->Reset();
    selectionTools->UseSelectByOrientedBox(origin, axes);
    selectBySelectionTools(style, target);
    // Old boxes go before the new one is made, otherwise the new box would be removed along with
    // them.
    if (style == PICK_DEFAULT || style == PICK_RESET)
        ClearSelectionBoxes();
    if (showBox) {
        vtkSmartPointer<VtkDisplayActor> box = highlighters.SelectionBox(origin, axes);
        AddActor(box, box->GetName(), false, OVERLAYS, false, false);
        Refresh(false);
    } else if (target & korpo::SELECT_NODES) {
        // Node selection changes the point highlight actors and calls for a refresh. Cell
        // selection only recolours existing actors, so a render will do.
        Refresh(false);
    } else {
        Render();
    }
}

// Adds to the current selection and does not draw, which is left to the two public callers. The
// direction flag turns the normal round: (0, 0, 1) with a false flag is passed on as (0, 0, -1),
// which picks the other side of the plane.
void VtkDisplay::selectByPlane(double px, double py, double pz, double nx, double ny, double nz, bool positiveDirection,
                               korpo::SELECTION_TARGET target)
{
    const double point[3] = {px, py, pz};
    const double sign = positiveDirection ? 1.0 : -1.0;
    const double normal[3] = {sign * nx, sign * ny, sign * nz};
    selectionTools->Reset();
    selectionTools->UseSelectByPlane(point, normal);
    selectBySelectionTools(PICK_APPEND, target);
}

void VtkDisplay::SelectElementsByPlane(double px, double py, double pz, double nx, double ny, double nz,
                                       bool positiveDirection)
{
    selectByPlane(px, py, pz, nx, ny, nz, positiveDirection, korpo::SELECT_ELEMENTS);
    Render();
}

void VtkDisplay::SelectNodesByPlane(double px, double py, double pz, double nx, double ny, double nz,
                                    bool positiveDirection)
{
    selectByPlane(px, py, pz, nx, ny, nz, positiveDirection, korpo::SELECT_NODES);
    Refresh(false);
}

void VtkDisplay::SelectElementsByNodes()
{
    for (auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        vtkPointSet* original = actor->GetOriginalDataSet();
        if (!original || actor->GetNoSelectedPoints() == 0 || (actor->GetDisplayMode() & displayMode) == 0 ||
            actor->GetIsGroupOfPoints())
            continue;
        // The cell bits are derived on the original data set, then recounted and passed to the
        // displayed copy by publishCellSelection.
        vtkSelectionTools::SelectCellsByPoints(original);
        vtkBitArray* bits = vtkSelectionTools::ObtainSelectionArrayCells(original, false);
        publishCellSelection(actor, bits, originalCellIdsArrayName);
        highlightElementsByScalars(actor, selectedName, false, nullptr);
    }
    Render();
}

void VtkDisplay::SelectNodesByElements(bool deselect)
{
    for (auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        vtkPointSet* original = actor->GetOriginalDataSet();
        if (!original || actor->GetNoSelectedCells() == 0 || (actor->GetDisplayMode() & displayMode) == 0)
            continue;
        // Actors without selected cells were skipped above, so their node selection stays as it
        // is. The deselect flag is handed through to the tool.
        vtkSelectionTools::SelectPointsByCells(original, deselect);
        vtkBitArray* bits = vtkSelectionTools::ObtainSelectionArrayPoints(original, false);
        publishPointSelection(actor, bits, originalPointIdsArrayName);
        HighlightSelectedPoints(entry.first, pointRadius / pointRadiusDivisor, true);
    }
    Refresh(false);
}

void VtkDisplay::SelectElementsByEntities()
{
    const QStringList names = GetSelectedActorNames();
    for (const QString& qname : names) {
        VtkDisplayActor* actor = findActor(qname.toStdString());
        if (!actor)
            continue;
        if (actor->GetIsGroupOfPoints())
            return;
        vtkPointSet* original = actor->GetOriginalDataSet();
        if (!original)
            continue;
        const bool existed = original->GetCellData()->GetAbstractArray(selectedName) != nullptr;
        vtkSelectionTools::ObtainSelectionArrayCells(original, false);
        // A newly added array reaches the displayed data only when the mapper runs again, so the
        // data set is marked changed and the mapper updated before the displayed data is read.
        if (!existed) {
            original->Modified();
            if (actor->GetMapper())
                actor->GetMapper()->Update();
        }
        vtkPointSet* shown = displayedData(actor);
        if (shown && shown->GetCellData()->GetArray(originalCellIdsArrayName.c_str())) {
            vtkBitArray* bits = vtkSelectionTools::ObtainSelectionArrayCells(shown, true);
            for (vtkIdType i = 0; i < bits->GetNumberOfTuples(); ++i)
                bits->SetValue(i, 1);
            bits->Modified();
        }
        highlightElementsByScalars(actor, selectedName, false, nullptr);
    }
    Render();
}

void VtkDisplay::InvertCellsSelection()
{
    for (auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        vtkPointSet* original = actor->GetOriginalDataSet();
        if (!original || (actor->GetDisplayMode() & displayMode) == 0 || !actor->GetPickable())
            continue;
        vtkBitArray* bits = vtkSelectionTools::ObtainSelectionArrayCells(original, false);
        // With 3 of 10 cells selected, 7 are selected afterwards, and the count is rebuilt from
        // the bits to match.
        for (vtkIdType i = 0; i < bits->GetNumberOfTuples(); ++i)
            bits->SetValue(i, bits->GetValue(i) ? 0 : 1);
        bits->Modified();
        publishCellSelection(actor, bits, originalCellIdsArrayName);
        highlightElementsByScalars(actor, selectedName, false, nullptr);
    }
    Render();
}

void VtkDisplay::InvertMeshNodesSelection()
{
    std::set<vtkBitArray*> flipped;
    for (auto& entry : displayActors) {
        VtkDisplayActor* actor = entry.second;
        vtkPointSet* original = actor->GetOriginalDataSet();
        if (!original || (actor->GetDisplayMode() & displayMode) == 0 || !actor->GetPickable())
            continue;
        vtkBitArray* bits = vtkSelectionTools::ObtainSelectionArrayPoints(original, false);
        // Flipping an array shared by two actors twice would restore the old state, so it is
        // flipped for the first actor only. The count and the displayed copy are refreshed for the
        // others as well.
        if (flipped.insert(bits).second)
            for (vtkIdType i = 0; i < bits->GetNumberOfTuples(); ++i)
                bits->SetValue(i, bits->GetValue(i) ? 0 : 1);
        bits->Modified();
        publishPointSelection(actor, bits, originalPointIdsArrayName);
        HighlightSelectedPoints(entry.first, pointRadius / pointRadiusDivisor, true);
    }
    Refresh(false);
}

} // namespace morva
