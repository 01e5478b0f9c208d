#pragma once

#include "proximitylink/mapping/ClosestPairMapping.h"
#include "sofa/helper/types/RGBAColor.h"

namespace sofa {
namespace component {
namespace mapping {

/// Maps query points to their projections on a fixed mesh (x - dist * u of each selected closest
/// pair). The Jacobian lets a projection slide on its face or along its edge ("handleBorder":
/// stuck at a vertex, edges by their own direction from "meshPositions").
///
/// Faulty pairs are left out with a message per `apply`; inconsistent "closests" and "indexPairs"
/// at `init` leave the mapping inactive (no output).
template <class TIn, class TOut>
class ProjectionToMeshMapping : public ClosestPairSingleMapping<TIn, TOut>
{
    typedef ClosestPairSingleMapping<TIn, TOut> PairMapping;

public:
    SOFA_CLASS(SOFA_TEMPLATE2(ProjectionToMeshMapping, TIn, TOut), PairMapping)
    typedef PairMapping Inherit;
    typedef typename Inherit::InVecCoord InVecCoord;

    ProjectionToMeshMapping();

    void draw(const core::visual::VisualParams* vparams) override;

    Data<InVecCoord> d_meshPositions;
    Data<bool> d_handleBorder;
    Data<double> d_showObjectScale;
    Data<helper::types::RGBAColor> d_showColor;

    typename Inherit::SparseJMatrix J;

protected:
    void mapClosestPairs(typename Inherit::OutDataVecCoord& out, const typename Inherit::InVecCoord& x,
                         const typename Inherit::InVecCoord* mesh) override;
    /// Only edge records with "handleBorder" read the mesh positions.
    std::size_t meshVertexLimit() const override;
};

extern template class ProjectionToMeshMapping<defaulttype::Vec3dTypes, defaulttype::Vec3dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
