#pragma once

#include "proximitylink/mapping/ClosestPairMapping.h"
#include "sofa/helper/types/RGBAColor.h"

namespace sofa {
namespace component {
namespace mapping {

/// Projections of query points (first parent) on a mesh whose vertices are the second parent:
/// as `ProjectionToMeshMapping`, and the projection follows each vertex of its record by
/// weight * M, so that forces on the projections also reach the mesh.
///
/// Needs two parents and one child; otherwise, or when "closests" and "indexPairs" differ in
/// length, it reports the fault and stays inactive (no output) until a consistent `reinit`.
template <class TIn, class TOut>
class ProjectionToMeshMultiMapping : public ClosestPairMultiMapping<TIn, TOut>
{
    typedef ClosestPairMultiMapping<TIn, TOut> PairMapping;

public:
    SOFA_CLASS(SOFA_TEMPLATE2(ProjectionToMeshMultiMapping, TIn, TOut), PairMapping)
    typedef PairMapping Inherit;

    ProjectionToMeshMultiMapping();

    void draw(const core::visual::VisualParams* vparams) override;

    Data<bool> d_handleBorder;
    Data<double> d_showObjectScale;
    Data<helper::types::RGBAColor> d_showColor;

    typename Inherit::SparseJMatrix J1, J2;

protected:
    void mapClosestPairs(typename Inherit::OutDataVecCoord& out, const typename Inherit::InVecCoord& x,
                         const typename Inherit::InVecCoord* mesh) override;
};

extern template class ProjectionToMeshMultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
