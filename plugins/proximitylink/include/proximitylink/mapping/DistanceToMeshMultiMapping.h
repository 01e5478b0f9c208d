#pragma once

#include "proximitylink/mapping/ClosestPairMapping.h"
#include "sofa/helper/types/RGBAColor.h"

namespace sofa {
namespace component {
namespace mapping {

/// Signed distances of query points (first parent) to a mesh whose vertices are the second
/// parent: as `DistanceToMeshMapping`, and the mesh vertices of each record receive -weight * u,
/// so that forces on the distances also reach the mesh.
///
/// Needs two parents and one child; otherwise, or when "closests" and "indexPairs" differ in
/// length, it reports the fault and stays inactive (no output) until a consistent `reinit`.
template <class TIn, class TOut>
class DistanceToMeshMultiMapping : public ClosestPairMultiMapping<TIn, TOut>
{
    typedef ClosestPairMultiMapping<TIn, TOut> PairMapping;

public:
    SOFA_CLASS(SOFA_TEMPLATE2(DistanceToMeshMultiMapping, TIn, TOut), PairMapping)
    typedef PairMapping Inherit;

    DistanceToMeshMultiMapping();

    void draw(const core::visual::VisualParams* vparams) override;

    Data<double> d_showObjectScale;
    Data<helper::vector<helper::types::RGBAColor>> d_showColor;

    typename Inherit::SparseJMatrix J1, J2;

protected:
    void mapClosestPairs(typename Inherit::OutDataVecCoord& out, const typename Inherit::InVecCoord& x,
                         const typename Inherit::InVecCoord* mesh) override;
};

extern template class DistanceToMeshMultiMapping<defaulttype::Vec3dTypes, defaulttype::Vec1dTypes>;

} // namespace mapping
} // namespace component
} // namespace sofa
