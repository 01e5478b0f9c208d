#pragma once

#include <map>
#include <string>
#include <vector>

#include <vtkCommand.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkSmartPointer.h>

#include "display/DisplayMode.h"
#include "display/VtkDisplayHighlighters.h"
#include "korpo/Types.h"

class vtkActor;
class vtkActor2D;
class vtkActorCollection;
class vtkCellPicker;
class vtkPolyData;

namespace morva {

class VtkDisplay;
class VtkDisplayActor;

// The 3D view's mouse interaction: camera motions of the trackball style bound to buttons, and
// picks dispatched to the parent display by picking target, with three drag interactions
// (rubber band of elements, a box swept through the scene, dragging a landmark sphere).
// Positions handed to the display are window pixels with y up.
class vtkMousePickStyleMORVA : public vtkInteractorStyleTrackballCamera
{
public:
    // Raised with the picked surface point (three doubles) after a surface-point pick.
    static constexpr unsigned long SurfacePointPickedEvent = vtkCommand::UserEvent + 1;

    static vtkMousePickStyleMORVA* New();
    vtkTypeMacro(vtkMousePickStyleMORVA, vtkInteractorStyleTrackballCamera);

    void OnMouseMove() override;
    void OnLeftButtonDown() override;
    void OnLeftButtonUp() override;
    void OnMiddleButtonDown() override;
    void OnMiddleButtonUp() override;
    void OnRightButtonDown() override;
    void OnRightButtonUp() override;
    void OnMouseWheelForward() override;
    void OnMouseWheelBackward() override;

    void SetParentDisplay(VtkDisplay* display) { parentDisplay = display; }
    VtkDisplay* GetParentDisplay() const { return parentDisplay; }
    // The next button press is the second press of a double click.
    void SetIsDoubleClick(bool value = true) { isDoubleClick = value; }
    bool GetIsDoubleClick() const { return isDoubleClick; }
    // Returns the help text of the picking mode.
    std::string SetPickingType(int target, bool rubberBand, bool box, bool dragging);
    int GetPickingType() const { return pickingTarget; }
    bool IsInteractionActive() const { return interactionActive; }
    const std::map<std::string, int>& GetButtonBindings() const { return buttonBindings; }

    void Picking();
    void PickNode();
    void PickElement();
    void PickEntity();
    void PickPoint();
    void PickSurfacePoint();
    void InitSurfacePointPick();
    void CreatePointWC();
    std::vector<vtkSmartPointer<vtkActor>> getSelectedActors() const { return pointActors; }
    std::vector<vtkSmartPointer<vtkCellPicker>> getSelectedElements() const { return pointPickers; }
    void setStyleData(vtkPolyData* data);

    void InitRotation();
    void EndRotation();
    void InitPanning();
    void EndPanning();
    void ZoomIn();
    void ZoomOut();

    // A drag that cannot finish normally (focus lost, window closing) ends as a release would:
    // the rectangle and the hit arrays go, what was selected so far stays.
    void InterruptInteraction();

    const double* GetPickedSurfacePoint() const { return pickedSurfacePoint; }
    VtkDisplayActor* GetDraggedActor() const;

protected:
    vtkMousePickStyleMORVA();
    ~vtkMousePickStyleMORVA() override;

private:
    vtkMousePickStyleMORVA(const vtkMousePickStyleMORVA&) = delete;
    void operator=(const vtkMousePickStyleMORVA&) = delete;

    void performBoundAction(std::string key, bool down);
    PICK_APPENDING_STYLE getPickAppendingStyle();
    void initRubberBandPicking(const int position[2]);
    void initDrawRubberBand();
    void redrawRubberBandRectangle();
    void updateRubberBandPick(const int position[2]);
    void endRubberBandPicking();
    void initBoxPicking(const int position[2]);
    void updateBoxPick(const int position[2]);
    void endBoxPicking();
    void doSelectByBox(VtkDisplay* display, const int start[2], const int end[2], PICK_APPENDING_STYLE style,
                       int target);
    void initActorDragging(const int position[2]);
    void updateActorDrag(const int position[2]);
    void endActorDragging();
    void removeRubberBand();

    int pickingTarget = 0;
    VtkDisplay* parentDisplay = nullptr;
    std::map<std::string, int> buttonBindings;
    bool isDoubleClick = false;
    std::vector<vtkSmartPointer<vtkCellPicker>> pointPickers;
    std::vector<vtkSmartPointer<vtkActor>> pointActors;
    vtkSmartPointer<vtkActorCollection> pointActorCollection;
    VtkDisplayHighlighters highlighters;
    int rubberBandStart[2] = {0, 0};
    int rubberBandEnd[2] = {0, 0};
    vtkSmartPointer<vtkActor2D> rubberBandActor;
    vtkSmartPointer<vtkPolyData> rubberBandPolyData;
    bool interactionActive = false;
    bool rubberBandPicking = false;
    bool boxPicking = false;
    bool actorDragging = false;
    double pickedSurfacePoint[3] = {0, 0, 0};
    vtkSmartPointer<VtkDisplayActor> draggedActor;
    vtkSmartPointer<vtkPolyData> styleData;
};

} // namespace morva
