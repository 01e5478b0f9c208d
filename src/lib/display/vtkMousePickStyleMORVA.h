#ifndef MORVA_DISPLAY_VTKMOUSEPICKSTYLEMORVA_H
#define MORVA_DISPLAY_VTKMOUSEPICKSTYLEMORVA_H

#include <string>

#include <vtkInteractorStyleTrackballCamera.h>

namespace morva {

class VtkDisplay;

// The 3D view's mouse interaction: camera motions of the trackball style; picking targets are
// dispatched to the parent display.
class vtkMousePickStyleMORVA : public vtkInteractorStyleTrackballCamera {
public:
    static vtkMousePickStyleMORVA* New();
    vtkTypeMacro(vtkMousePickStyleMORVA, vtkInteractorStyleTrackballCamera);

    void SetParentDisplay(VtkDisplay* display) { parentDisplay = display; }
    VtkDisplay* GetParentDisplay() const { return parentDisplay; }
    // The next button press is the second press of a double click.
    void SetIsDoubleClick(bool value) { isDoubleClick = value; }
    bool GetIsDoubleClick() const { return isDoubleClick; }
    // Returns the help text of the picking mode.
    std::string SetPickingType(int type, bool rubberBand, bool box, bool dragging);
    int GetPickingType() const { return pickingType; }

protected:
    vtkMousePickStyleMORVA();
    ~vtkMousePickStyleMORVA() override;

private:
    vtkMousePickStyleMORVA(const vtkMousePickStyleMORVA&) = delete;
    void operator=(const vtkMousePickStyleMORVA&) = delete;

    VtkDisplay* parentDisplay = nullptr;
    bool isDoubleClick = false;
    int pickingType = 0;
    bool useRubberBand = false;
    bool useBox = false;
    bool useDragging = false;
};

} // namespace morva

#endif
