#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"

namespace sofa {
namespace component {
namespace engine {

/// Keeps, in candidate order, the pairs whose record has a non-positive distance (NaN never passes).
template <class DataTypes>
class ClosestKeepNegativeEngine : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ClosestKeepNegativeEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::Real Real;
    typedef typename helper::ProjectToMesh<Coord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;

    ClosestKeepNegativeEngine();

    void init() override;
    void reinit() override;
    void update() override;

    Data<VecClosest> d_input;
    Data<VecIndexPair> d_indexPairs;
    Data<IndexList> d_validPairs;
    Data<IndexList> d_output;
};

extern template class ClosestKeepNegativeEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
