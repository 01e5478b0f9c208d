// The view's point highlights, single-point markers and scalar highlighting.
#include <vtkBitArray.h>
#include <vtkCellData.h>
#include <vtkGlyph3DMapper.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkScalarsToColors.h>

#include "display/VtkDisplay.h"
#include "display/VtkDisplayActor.h"
#include "display/vtkInternalOpenGLRenderWindow.h"
#include "korpo/FEModelVTK.h"

namespace morva {

namespace {

// These infixes build the names under which highlights and markers are looked up again.
// HighlightPointOff finds markers by the second one, so both sides must use the same constant.
const std::string pointHighlightsInfix = "_pointHighlights_";
const std::string singlePointInfix = "_point_";

// Gives null when the actor has no mapper or its input is not a point set; callers must check
// before using the result.
vtkPointSet* mapperInput(VtkDisplayActor* actor)
{
    return actor->GetMapper() ? vtkPointSet::SafeDownCast(actor->GetMapper()->GetInput()) : nullptr;
}

} // namespace

// Shows the point highlights of an actor, reusing the existing glyph highlight if there is one and
// building it otherwise. On reuse only the mask is updated; radius, persistent and pointsOnly
// matter just while building. An empty string comes back when the actor, its input or the new
// highlight cannot be found.
std::string VtkDisplay::HighlightPoints(std::string name, bool persistent, double radius, bool refresh,
                                        std::string maskArrayName, bool pointsOnly)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor)
        return std::string();
    const std::string highlightName = name + pointHighlightsInfix + maskArrayName;
    // Without a render window there is no context to ask, so the glyph path is assumed to be
    // available.
    const bool gl32 = !renderWindow || renderWindow->contextSupportsOpenGL32;
    vtkSmartPointer<VtkDisplayActor> highlight = actor->GetPointHighlights();
    if (gl32 && highlight && vtkGlyph3DMapper::SafeDownCast(highlight->GetMapper())) {
        auto* glyphs = static_cast<vtkGlyph3DMapper*>(highlight->GetMapper());
        glyphs->SetMasking(!maskArrayName.empty());
        if (!maskArrayName.empty())
            glyphs->SetMaskArray(maskArrayName.c_str());
    } else {
        // The upstream filters may not have run yet, so the mapper is updated before its input is
        // read.
        if (actor->GetMapper())
            actor->GetMapper()->Update();
        vtkSmartPointer<vtkPointSet> input = mapperInput(actor);
        if (!input)
            return std::string();
        // A bare data set is enough for glyphs: it shares the points and carries just the mask
        // array, leaving cells and other point arrays behind.
        if (gl32 && pointsOnly) {
            auto points = vtkSmartPointer<vtkPolyData>::New();
            points->SetPoints(input->GetPoints());
            if (vtkAbstractArray* mask = input->GetPointData()->GetAbstractArray(maskArrayName.c_str()))
                points->GetPointData()->AddArray(mask);
            input = points;
        }
        AddGroupOfPoints(input, highlightName, persistent, radius, maskArrayName, OVERLAYS, !gl32, false, nullptr);
        highlight = findActor(highlightName);
        if (!highlight)
            return std::string();
        SetObjectColor(highlightName, highlighters.pointHighlightColor);
        actor->SetPointHighlights(highlight);
        // The highlight is built from untransformed points, so it takes over a copy of the actor's
        // matrix to land on the actor where it is placed.
        auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
        actor->GetMatrix(matrix);
        highlight->SetUserMatrix(matrix);
    }
    highlight->VisibilityOn();
    if (highlight->GetMapper()) {
        // Marking the mapper as modified makes the update do its work even if no mapper setting
        // changed, for example when values inside the mask array did.
        highlight->GetMapper()->Modified();
        highlight->GetMapper()->Update();
    }
    if (refresh) {
        resetCameraPending = false;
        Refresh(false);
    }
    return highlightName;
}

// The highlight is hidden, not removed, so HighlightPoints can find it again and simply make it
// visible. No redraw happens here.
void VtkDisplay::HighlightPointsOff(std::string name)
{
    VtkDisplayActor* actor = findActor(name);
    if (actor && actor->GetPointHighlights())
        actor->GetPointHighlights()->VisibilityOff();
}

// Reuses HighlightPoints for the selection by lending it the actor's point highlight slot. The
// selected highlight is swapped in, built or updated, stored back in its own slot, and then the
// ordinary highlight is restored.
void VtkDisplay::HighlightSelectedPoints(std::string name, double radius, bool deferRefresh)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor)
        return;
    // The smart pointer keeps the ordinary highlight alive while its slot is used for the
    // selection.
    vtkSmartPointer<VtkDisplayActor> kept = actor->GetPointHighlights();
    actor->SetPointHighlights(actor->GetSelectedPointHighlights());
    const std::string highlightName =
        HighlightPoints(name, true, radius, false, korpo::FEModelVTK::selectedPointsName, false);
    if (!highlightName.empty()) {
        // A newly built highlight has just been given the ordinary highlight colour, so the
        // selection colour must be set after the call. That is also why HighlightPoints is told
        // not to refresh.
        SetObjectColor(highlightName, highlighters.selectionColor);
        actor->SetSelectedPointHighlights(actor->GetPointHighlights());
    }
    // This runs on failure as well; otherwise the selection highlight would stay in the ordinary
    // slot and HighlightPointsOff would hide the wrong actor.
    actor->SetPointHighlights(kept);
    resetCameraPending = false;
    if (!deferRefresh)
        Refresh(false);
}

// Hides the selection highlight and redraws at once, unlike HighlightPointsOff, which leaves the
// redraw to the caller.
void VtkDisplay::HighlightSelectedPointsOff(std::string name)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor || !actor->GetSelectedPointHighlights())
        return;
    actor->GetSelectedPointHighlights()->VisibilityOff();
    Render();
}

// Places a small sphere on one point of the actor, or on each of its points when index is -1.
void VtkDisplay::HighlightSinglePoint(std::string name, bool persistent, unsigned int rgbColor, int index)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor)
        return;
    vtkPointSet* points = mapperInput(actor);
    if (!points)
        return;
    const vtkIdType count = points->GetNumberOfPoints();
    // The index may come from a pick: one outside the point set marks nothing.
    if (index < -1 || index >= count)
        return;
    // The range is half open. With 8 points, index 7 gives 7 to 8, index -1 gives 0 to 8, and
    // index 8 was rejected above. An empty point set with -1 marks nothing.
    const vtkIdType first = index == -1 ? 0 : index, last = index == -1 ? count : index + 1;
    double rgb[3];
    VtkDisplayHighlighters::unpackRgb(rgbColor, rgb);
    for (vtkIdType i = first; i < last; ++i) {
        double p[3];
        points->GetPoint(i, p);
        vtkSmartPointer<VtkDisplayActor> marker =
            highlighters.point(p[0], p[1], p[2], pointRadius / pointRadiusDivisor, 1, 1, 1);
        // SetColor sets the ambient, diffuse and specular colours together, replacing the white
        // diffuse colour passed to point().
        marker->GetProperty()->SetColor(rgb);
        AddActor(marker, name + singlePointInfix + std::to_string(i), persistent, OVERLAYS, false, false);
    }
    resetCameraPending = false;
    Refresh(false);
}

// Removes the marker with the given index, or all of the actor's markers when index is -1.
void VtkDisplay::HighlightPointOff(std::string name, int index)
{
    if (!findActor(name))
        return;
    const std::string prefix = name + singlePointInfix;
    if (index != -1) {
        RemoveActor(prefix + std::to_string(index), true);
        return;
    }
    std::vector<std::string> names;
    // The map is sorted by name, so names sharing the prefix lie side by side and the scan can
    // stop at the first mismatch. For "mesh" it picks up "mesh_point_0" and "mesh_point_12", but
    // not "mesh_pointHighlights_", which has an H where the prefix has an underscore.
    for (auto it = displayActors.lower_bound(prefix); it != displayActors.end() && it->first.rfind(prefix, 0) == 0;
         ++it)
        names.push_back(it->first);
    // The names are collected first so that no iterator into displayActors is in use while actors
    // are being removed.
    for (const auto& n : names)
        RemoveActor(n, true);
}

// An empty name means all actors, though those whose display mode shares no bit with the current
// one are skipped.
void VtkDisplay::HighlightElementsByScalars(std::string arrayName, bool usePointData, std::string name,
                                            vtkSmartPointer<vtkScalarsToColors> lut, bool fromBlankParent)
{
    std::vector<vtkSmartPointer<VtkDisplayActor>> actors;
    if (name.empty()) {
        for (auto& entry : displayActors)
            actors.push_back(entry.second);
    } else if (VtkDisplayActor* actor = findActor(name)) {
        actors.emplace_back(actor);
    }
    for (auto& actor : actors) {
        if ((actor->GetDisplayMode() & displayMode) == 0)
            continue;
        if (fromBlankParent && actor->GetBlankParent()) {
            // The scalars are brought over from the parent and the mapper updated before
            // colouring, because the colouring step gives up if the array is not yet in the
            // mapper's input.
            updateCellScalarsFromParent(actor, arrayName);
            if (actor->GetMapper())
                actor->GetMapper()->Update();
        }
        highlightElementsByScalars(actor, arrayName, usePointData, lut);
    }
}

void VtkDisplay::highlightElementsByScalars(vtkSmartPointer<VtkDisplayActor> actor, std::string arrayName,
                                            bool usePointData, vtkSmartPointer<vtkScalarsToColors> lut)
{
    if (!actor || !actor->GetMapper())
        return;
    vtkMapper* mapper = actor->GetMapper();
    vtkDataSet* input = vtkDataSet::SafeDownCast(mapper->GetInput());
    if (!input)
        return;
    // The mapper colours by the array's name, not by the active scalars: when the surface filter
    // runs again (a selection of another kind changed the original) its output's active scalars
    // are the original's, and the colouring would be lost.
    if (usePointData) {
        if (!input->GetPointData()->GetAbstractArray(arrayName.c_str()))
            return;
        mapper->SelectColorArray(arrayName.c_str());
        mapper->SetScalarModeToUsePointFieldData();
        mapper->ScalarVisibilityOn();
        mapper->Update();
        input->GetPointData()->SetActiveScalars(arrayName.c_str());
    } else {
        // Without the array the actor keeps its present colouring. Groups of points are left out
        // of cell colouring altogether.
        if (!input->GetCellData()->GetAbstractArray(arrayName.c_str()) || actor->GetIsGroupOfPoints())
            return;
        mapper->SelectColorArray(arrayName.c_str());
        mapper->SetScalarModeToUseCellFieldData();
        mapper->ScalarVisibilityOn();
        mapper->Update();
        input->GetCellData()->SetActiveScalars(arrayName.c_str());
        input->GetCellData()->Modified();
    }
    double alpha = 1.0;
    // Without a table from the caller, entry 0 gets the actor's own colour and entry 1 the
    // selection colour, so unselected cells look unchanged. The actor's opacity goes into the
    // table because it is read back from there below.
    if (!lut) {
        const double* rgb = actor->GetProperty()->GetColor();
        vtkSmartPointer<vtkLookupTable> table = highlighters.CreateBinaryColorLUT(
            float(rgb[0]), float(rgb[1]), float(rgb[2]), 1.0f, highlighters.selectionColor, 0, 1);
        table->SetAlpha(actor->GetProperty()->GetOpacity());
        lut = table;
    }
    alpha = lut->GetAlpha();
    // A table supplied by the caller decides the opacity: its alpha replaces the actor's.
    // HighlightElementsByScalarsOff undoes this from the base colour.
    actor->GetProperty()->SetOpacity(alpha);
    mapper->SetLookupTable(lut);
    // The flag is only ever raised here, since other actors may still be translucent when this one
    // is opaque.
    if (alpha < 1.0 && renderWindow)
        renderWindow->hasTranslucentActors = true;
}

// Returns the actors to their plain colour; an empty name means all that match the display mode.
// The caller must redraw.
void VtkDisplay::HighlightElementsByScalarsOff(std::string name)
{
    std::vector<VtkDisplayActor*> actors;
    if (name.empty()) {
        for (auto& entry : displayActors)
            actors.push_back(entry.second);
    } else if (VtkDisplayActor* actor = findActor(name)) {
        actors.push_back(actor);
    }
    for (VtkDisplayActor* actor : actors) {
        if ((actor->GetDisplayMode() & displayMode) == 0 || !actor->GetMapper())
            continue;
        actor->GetMapper()->ScalarVisibilityOff();
        actor->GetMapper()->SetScalarModeToDefault();
        // The highlight's table may have replaced the opacity, so it is restored from the alpha
        // kept in the base colour.
        actor->GetProperty()->SetOpacity(actor->GetBaseColor()->GetAlpha());
    }
}

void VtkDisplay::SetActorPointHighlightsColor(std::string name, float r, float g, float b, float a)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor || !actor->GetPointHighlights())
        return;
    VtkDisplayActor* highlight = actor->GetPointHighlights();
    highlight->GetProperty()->SetColor(r, g, b);
    highlight->GetProperty()->SetOpacity(a);
    // The base colour must follow the property, because opacity is later restored from its alpha;
    // without this line a restore would bring back the earlier value.
    highlight->SetBaseColor(vtkColor4d(r, g, b, a));
}

// The top byte is the alpha, so 0x80FF0000 gives red at about 0.502 opacity, while a colour
// written without alpha, such as 0x00FF0000, makes the highlights fully transparent.
void VtkDisplay::SetActorPointHighlightsColor(std::string name, unsigned int argb)
{
    SetActorPointHighlightsColor(name, float(((argb >> 16) & 0xff) / 255.0), float(((argb >> 8) & 0xff) / 255.0),
                                 float((argb & 0xff) / 255.0), float(((argb >> 24) & 0xff) / 255.0));
}

void VtkDisplay::SetActorPointHighlightersPickable(std::string name, bool pickable)
{
    VtkDisplayActor* actor = findActor(name);
    if (!actor)
        return;
    // Either highlight may be absent, so each is checked. A highlight built after this call does
    // not take the setting from here.
    for (const auto& highlight : {actor->GetPointHighlights(), actor->GetSelectedPointHighlights()})
        if (highlight)
            highlight->SetPickable(pickable);
}

} // namespace morva
