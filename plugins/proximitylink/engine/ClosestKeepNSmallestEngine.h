#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"

namespace sofa {
namespace component {
namespace engine {

/// Keeps the candidate pairs of the N smallest distances (of the N smallest absolute distances
/// when "bilateral"), ordered by that key, ties by pair index; N = 0 keeps every candidate.
template <class DataTypes>
class ClosestKeepNSmallestEngine : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ClosestKeepNSmallestEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::Real Real;
    typedef typename helper::ProjectToMesh<Coord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;

    ClosestKeepNSmallestEngine();

    void init() override;
    void reinit() override;
    void update() override;

    Data<VecClosest> d_input;
    Data<unsigned int> d_keepNSmallest;
    Data<bool> d_bilateral;
    Data<VecIndexPair> d_indexPairs;
    Data<IndexList> d_validPairs;
    Data<IndexList> d_output;
};

extern template class ClosestKeepNSmallestEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
