/*
 * Keeps the view's state for one actor beside VTK's own: selection flags and counts, display
 * settings, linked highlight actors and blanking data. The inline setters only store their value
 * and do not call Modified(), so a change shows only once other code acts on it. Linked actors are
 * held through smart pointers and live at least as long as the link, while the FE model is a plain
 * pointer.
 */
#pragma once

#include <list>
#include <string>

#include <vtkColor.h>
#include <vtkOpenGLActor.h>
#include <vtkSmartPointer.h>

class vtkAxesActor;
class vtkPointSet;

namespace morva {
namespace korpo {
class FEModelVTK;
}

// An actor of the 3D view: VTK's actor plus what the view needs to show, select, highlight
// and blank it by name.
class VtkDisplayActor : public vtkOpenGLActor
{
public:
    // The constructor and destructor are protected, so instances are created here and released by
    // reference counting. The result already carries one reference, which the caller has to give
    // up.
    static VtkDisplayActor* New();
    vtkTypeMacro(VtkDisplayActor, vtkOpenGLActor);

    std::string GetName() const { return name; }
    void SetName(const std::string& value) { name = value; }
    bool GetIsSelected() const { return isSelected; }
    void SetIsSelected(bool value) { isSelected = value; }
    bool GetIsPersistent() const { return isPersistent; }
    void SetIsPersistent(bool value) { isPersistent = value; }
    bool GetIsGroupOfPoints() const { return isGroupOfPoints; }
    void SetIsGroupOfPoints(bool value) { isGroupOfPoints = value; }
    unsigned int GetDisplayMode() const { return displayMode; }
    void SetDisplayMode(unsigned int value) { displayMode = value; }
    // Points into the actor: writing through it changes the stored colour at once, and the pointer
    // must not outlive the actor.
    vtkColor4d* GetBaseColor() { return &baseColor; }
    void SetBaseColor(const vtkColor4d& value) { baseColor = value; }

    std::list<vtkSmartPointer<VtkDisplayActor>>* GetOtherParts() { return &otherParts; }
    // Duplicates are not filtered: adding the same actor twice gives two entries.
    void AddPart(vtkSmartPointer<VtkDisplayActor> part) { otherParts.push_back(part); }
    vtkSmartPointer<vtkAxesActor> GetParentAxesActor() const;
    void SetParentAxesActor(vtkSmartPointer<vtkAxesActor> axes);
    vtkSmartPointer<vtkPointSet> GetOriginalDataSet() const;
    void SetOriginalDataSet(vtkSmartPointer<vtkPointSet> data);
    korpo::FEModelVTK* GetFEModelWithLandmarkInfo() const { return feModelWithLandmarkInfo; }
    void SetFEModelWithLandmarkInfo(korpo::FEModelVTK* model) { feModelWithLandmarkInfo = model; }

    vtkSmartPointer<VtkDisplayActor> GetPointHighlights() const { return pointHighlights; }
    void SetPointHighlights(vtkSmartPointer<VtkDisplayActor> a) { pointHighlights = a; }
    vtkSmartPointer<VtkDisplayActor> GetSelectedPointHighlights() const { return selectedPointHighlights; }
    void SetSelectedPointHighlights(vtkSmartPointer<VtkDisplayActor> a) { selectedPointHighlights = a; }
    vtkSmartPointer<VtkDisplayActor> GetNormalHighlights() const { return normalHighlights; }
    void SetNormalHighlights(vtkSmartPointer<VtkDisplayActor> a) { normalHighlights = a; }
    vtkSmartPointer<VtkDisplayActor> GetBlankParent() const { return blankParent; }
    // Parent and level are set together so that the stored level belongs to the stored parent. A
    // null parent clears the link but still stores the level passed.
    void SetBlankParent(vtkSmartPointer<VtkDisplayActor> parent, int level)
    {
        blankParent = parent;
        blankLevel = level;
    }
    int GetBlankLevel() const { return blankLevel; }

    int GetNoSelectedCells() const { return noSelectedCells; }
    bool HasSelectedCells() const { return noSelectedCells != 0; }
    // A running total without clamping: selecting 5 and then deselecting 2 leaves 3. Callers must
    // report each cell once per change, or HasSelectedCells(), which tests for non-zero, stops
    // matching the real selection.
    void CellsSelected(int n) { noSelectedCells += n; }
    void CellsDeselected(int n) { noSelectedCells -= n; }
    void AllCellsSelected();
    void AllCellsDeselected() { noSelectedCells = 0; }
    int GetNoSelectedPoints() const { return noSelectedPoints; }
    bool HasSelectedPoints() const { return noSelectedPoints != 0; }
    void PointsSelected(int n) { noSelectedPoints += n; }
    void PointsDeselected(int n) { noSelectedPoints -= n; }
    void AllPointsSelected();
    void AllPointsDeselected() { noSelectedPoints = 0; }

protected:
    VtkDisplayActor();
    ~VtkDisplayActor() override;

private:
    VtkDisplayActor(const VtkDisplayActor&) = delete;
    void operator=(const VtkDisplayActor&) = delete;

    std::string name;
    bool isSelected = false;
    bool isPersistent = false;
    bool isGroupOfPoints = false;
    int noSelectedCells = 0;
    int noSelectedPoints = 0;
    unsigned int displayMode = 0;
    vtkColor4d baseColor{1.0, 1.0, 1.0, 1.0};
    std::list<vtkSmartPointer<VtkDisplayActor>> otherParts;
    vtkSmartPointer<vtkAxesActor> parentAxesActor;
    vtkSmartPointer<vtkPointSet> originalDataSet;
    // Not owned: the model has to stay alive for as long as it is used through this actor.
    korpo::FEModelVTK* feModelWithLandmarkInfo = nullptr;
    vtkSmartPointer<VtkDisplayActor> pointHighlights;
    vtkSmartPointer<VtkDisplayActor> selectedPointHighlights;
    vtkSmartPointer<VtkDisplayActor> normalHighlights;
    // A counted reference. A parent that also lists this actor in otherParts forms a cycle, which
    // reference counting alone cannot release.
    vtkSmartPointer<VtkDisplayActor> blankParent;
    int blankLevel = 0;
};

} // namespace morva
