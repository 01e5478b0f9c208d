#include "display/vtkMousePickStyleMORVA.h"

#include <vtkObjectFactory.h>

namespace morva {

vtkStandardNewMacro(vtkMousePickStyleMORVA);

vtkMousePickStyleMORVA::vtkMousePickStyleMORVA() = default;
vtkMousePickStyleMORVA::~vtkMousePickStyleMORVA() = default;

std::string vtkMousePickStyleMORVA::SetPickingType(int type, bool rubberBand, bool box, bool dragging)
{
    pickingType = type;
    useRubberBand = rubberBand;
    useBox = box;
    useDragging = dragging;
    return std::string();
}

} // namespace morva
