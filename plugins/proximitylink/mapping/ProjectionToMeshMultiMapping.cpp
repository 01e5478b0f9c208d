/*
 * Projects query points onto a mesh that is itself a moving parent. The current mesh positions
 * serve both as the bound for vertex indices and as input to the row writer, and the base class
 * runs the loop over the selected pairs. Drawing shows the stored output positions without
 * selecting again.
 */
#include "proximitylink/mapping/ProjectionToMeshMultiMapping.h"
#include "proximitylink/mapping/ProjectionBlock.h"
#include "sofa/core/visual/VisualParams.h"
#include "sofa/helper/AdvancedTimer.h"

namespace sofa {
namespace component {
namespace mapping {

template <class TIn, class TOut>
ProjectionToMeshMultiMapping<TIn, TOut>::ProjectionToMeshMultiMapping()
    : Inherit("input list of closest point pairs (parent1 index, parent2 index)", Inherit::RecordsField::AfterPairs,
              Inherit::ResizeReport::None, {&J1, &J2}),
      d_handleBorder(this->initData(&d_handleBorder, false, "handleBorder",
                                    "enable stiff (possibly sticky) projection on border?")),
      d_showObjectScale(this->initData(&d_showObjectScale, 0.0, "showObjectScale", "Scale for object display")),
      d_showColor(
          this->initData(&d_showColor, helper::types::RGBAColor(1, 1, 0, 1), "showColor", "Color for object display"))
{
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::mapClosestPairs(typename Inherit::OutDataVecCoord& out,
                                                              const typename Inherit::InVecCoord& x,
                                                              const typename Inherit::InVecCoord* mesh)
{
    helper::ScopedAdvancedTimer timer("ProjectionToMeshMultiMapping");
    // The bound applies with or without handleBorder, because the projection depends on the motion
    // of each vertex in its record.
    const auto selected = this->selectAndReport(x.size(), mesh->size(), true);
    // With handleBorder, an edge from (0, 0, 0) to (2, 0, 0) has unit direction (-1, 0, 0), so M
    // is diag(0, 1, 1) and the projection slides along x. A vertex of weight 0.25 then moves it by
    // 0.25 of the vertex's own y and z motion.
    const ProjectionRows<typename Inherit::Rows, typename Inherit::InVecCoord> rows{d_handleBorder.getValue(), *mesh};
    this->mapPairs(out, x, selected, ProjectionOutput(), rows);
}

template <class TIn, class TOut>
void ProjectionToMeshMultiMapping<TIn, TOut>::draw(const core::visual::VisualParams* vparams)
{
    if (!this->isActive() || !vparams->displayFlags().getShowMechanicalMappings() || d_showObjectScale.getValue() == 0)
        return;
    drawPointSpheres(vparams, this->outputState()->readPositions().ref(), d_showObjectScale.getValue(),
                     d_showColor.getValue());
}

template class ProjectionToMeshMultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
