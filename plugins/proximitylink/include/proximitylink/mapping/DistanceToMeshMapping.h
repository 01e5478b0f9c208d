#pragma once

#include "proximitylink/mapping/ClosestPairMapping.h"
#include "sofa/helper/types/RGBAColor.h"

namespace sofa {
namespace component {
namespace mapping {

/// Maps query points to their signed distances to a fixed mesh: output i is the `dist` of the
/// i-th selected closest pair, its Jacobian row the pair's direction `u` at the query point.
///
/// Pairs naming no record, query point or mesh vertex are left out with a message per `apply`.
/// "closests" and "indexPairs" of different lengths at `init` are reported and leave the mapping
/// inactive (empty output) until a `reinit` finds them consistent.
template <class TIn, class TOut>
class DistanceToMeshMapping : public ClosestPairSingleMapping<TIn, TOut>
{
    typedef ClosestPairSingleMapping<TIn, TOut> PairMapping;

public:
    SOFA_CLASS(SOFA_TEMPLATE2(DistanceToMeshMapping, TIn, TOut), PairMapping)
    typedef PairMapping Inherit;

    DistanceToMeshMapping();

    void draw(const core::visual::VisualParams* vparams) override;

    Data<double> d_showObjectScale;
    Data<helper::vector<helper::types::RGBAColor>> d_showColor;

    typename Inherit::SparseJMatrix J;

protected:
    void mapClosestPairs(typename Inherit::OutDataVecCoord& out, const typename Inherit::InVecCoord& x,
                         const typename Inherit::InVecCoord* mesh) override;
};

extern template class DistanceToMeshMapping<defaulttype::Vec3dTypes, defaulttype::Vec1dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
