/*
 * Projects query points onto a mesh whose vertices are given as data rather than as a second
 * parent. The selected pairs go to the base class together with a projection output and a row
 * writer that knows the border setting. That setting also decides whether vertex indices are
 * bounded.
 */
#include "proximitylink/mapping/ProjectionToMeshMapping.h"
#include "proximitylink/mapping/ProjectionBlock.h"
#include "sofa/core/visual/VisualParams.h"
#include "sofa/helper/AdvancedTimer.h"

namespace sofa {
namespace component {
namespace mapping {

template <class TIn, class TOut>
ProjectionToMeshMapping<TIn, TOut>::ProjectionToMeshMapping()
    : Inherit("input list of closest point pairs (parent index, target mesh index)", Inherit::RecordsField::AfterPairs,
              Inherit::ResizeReport::None, {&J}),
      d_meshPositions(this->initData(&d_meshPositions, "meshPositions", "Vertices position of the target mesh")),
      d_handleBorder(this->initData(&d_handleBorder, false, "handleBorder",
                                    "enable stiff (possibly sticky) projection on border?")),
      d_showObjectScale(this->initData(&d_showObjectScale, 0.0, "showObjectScale", "Scale for object display")),
      d_showColor(
          this->initData(&d_showColor, helper::types::RGBAColor(1, 1, 0, 1), "showColor", "Color for object display"))
{
    // The alias lets a scene set the mesh vertices under either name.
    this->addAlias(&d_meshPositions, "position");
}

// With handleBorder, projectionBlock reads mesh positions for records of two vertices, so their
// indices must lie within meshPositions. Without it the block uses just isPlane and n, and no
// bound is needed.
template <class TIn, class TOut>
std::size_t ProjectionToMeshMapping<TIn, TOut>::meshVertexLimit() const
{
    return d_handleBorder.getValue() ? d_meshPositions.getValue().size() : kUncheckedVertices;
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::mapClosestPairs(typename Inherit::OutDataVecCoord& out, const InVecCoord& x,
                                                         const InVecCoord*)
{
    helper::ScopedAdvancedTimer timer("ProjectionToMeshMapping");
    const auto selected = this->selectAndReport(x.size(), meshVertexLimit(), true);
    // For a face with n = (0, 0, 1) the block M is 1 at row 2, column 2 and 0 elsewhere, so the
    // projection moves by (I - M) dx: it follows x and y and ignores z.
    const ProjectionRows<typename Inherit::Rows, InVecCoord> rows{d_handleBorder.getValue(),
                                                                  d_meshPositions.getValue()};
    this->mapPairs(out, x, selected, ProjectionOutput(), rows);
}

template <class TIn, class TOut>
void ProjectionToMeshMapping<TIn, TOut>::draw(const core::visual::VisualParams* vparams)
{
    // The default scale is 0, so nothing is drawn until a scale is set.
    if (!this->isActive() || !vparams->displayFlags().getShowMechanicalMappings() || d_showObjectScale.getValue() == 0)
        return;
    drawPointSpheres(vparams, this->getToModel()->readPositions().ref(), d_showObjectScale.getValue(),
                     d_showColor.getValue());
}

template class ProjectionToMeshMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
