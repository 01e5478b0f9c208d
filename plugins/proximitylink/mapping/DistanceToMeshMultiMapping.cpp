/*
 * Maps query points to distances from a mesh whose vertices come from a second parent. The base
 * class supplies the pair selection and the loop over pairs; this class hands it the distance
 * output and the row writer, and adds the drawing. Drawing makes its own selection from the
 * current query positions.
 */
#include "proximitylink/mapping/DistanceToMeshMultiMapping.h"
#include "proximitylink/mapping/DistanceDrawing.h"
#include "proximitylink/mapping/DistanceRows.h"
#include "sofa/core/visual/VisualParams.h"
#include "sofa/helper/AdvancedTimer.h"

namespace sofa {
namespace component {
namespace mapping {

// Only the addresses of J1 and J2 are handed over here, so the matrices need no content yet.
template <class TIn, class TOut>
DistanceToMeshMultiMapping<TIn, TOut>::DistanceToMeshMultiMapping()
    : Inherit("input list of closest point pairs (parent1 index, parent2 index)", Inherit::RecordsField::First,
              Inherit::ResizeReport::InfoStream, {&J1, &J2}),
      d_showObjectScale(this->initData(&d_showObjectScale, 0.0, "showObjectScale", "Scale for object display")),
      d_showColor(this->initData(&d_showColor, "showColor", "Color for object display"))
{
}

template <class TIn, class TOut>
void DistanceToMeshMultiMapping<TIn, TOut>::mapClosestPairs(typename Inherit::OutDataVecCoord& out,
                                                            const typename Inherit::InVecCoord& x,
                                                            const typename Inherit::InVecCoord* mesh)
{
    helper::ScopedAdvancedTimer timer("DistanceToMeshMultiMapping");
    // The mesh pointer is dereferenced without a test, so callers must pass a vector. Its size
    // bounds the vertex indices: with 8 vertices, 7 is the last one.
    const auto selected = this->selectAndReport(x.size(), mesh->size(), true);
    this->mapPairs(out, x, selected, DistanceOutput(), DistanceRows<typename Inherit::Rows>());
}

template <class TIn, class TOut>
void DistanceToMeshMultiMapping<TIn, TOut>::draw(const core::visual::VisualParams* vparams)
{
    if (!this->isActive() || !vparams->displayFlags().getShowMechanicalMappings())
        return;
    const auto& x = this->queryState()->readPositions().ref();
    // A display scale of 0, the default, does not stop the drawing here; it is passed on.
    drawDistances(vparams, this->selectPairs(x.size(), this->meshVertexLimit()), this->d_closests.getValue(), x,
                  d_showColor.getValue(), d_showObjectScale.getValue(), true);
}

template class DistanceToMeshMultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec1dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
