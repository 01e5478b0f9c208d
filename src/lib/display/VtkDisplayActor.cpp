/*
 * Keeps an actor's links to its parent axes and to its source data set, and derives from that data
 * set the selection counts that stand for a fully selected object.
 */
#include "display/VtkDisplayActor.h"

#include <vtkAxesActor.h>
#include <vtkObjectFactory.h>
#include <vtkPointSet.h>

namespace morva {

vtkStandardNewMacro(VtkDisplayActor);

VtkDisplayActor::VtkDisplayActor() = default;
VtkDisplayActor::~VtkDisplayActor() = default;

vtkSmartPointer<vtkAxesActor> VtkDisplayActor::GetParentAxesActor() const
{
    return parentAxesActor;
}
void VtkDisplayActor::SetParentAxesActor(vtkSmartPointer<vtkAxesActor> axes)
{
    parentAxesActor = axes;
}
vtkSmartPointer<vtkPointSet> VtkDisplayActor::GetOriginalDataSet() const
{
    return originalDataSet;
}
void VtkDisplayActor::SetOriginalDataSet(vtkSmartPointer<vtkPointSet> data)
{
    originalDataSet = data;
}

// Only the count changes, and it does not follow later edits of the data set. Without a data set
// it is 0.
void VtkDisplayActor::AllCellsSelected()
{
    noSelectedCells = originalDataSet ? static_cast<int>(originalDataSet->GetNumberOfCells()) : 0;
}

void VtkDisplayActor::AllPointsSelected()
{
    noSelectedPoints = originalDataSet ? static_cast<int>(originalDataSet->GetNumberOfPoints()) : 0;
}

} // namespace morva
