#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"

namespace sofa {
namespace component {
namespace engine {

/// Moves each source position by the mean projection offset (-dist * u) of its closest pairs;
/// positions without pairs keep their value and are left out of "indices".
template <class DataTypes>
class TargetFromProjectionEngine : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(TargetFromProjectionEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::Real Real;
    typedef typename helper::ProjectToMesh<Coord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;

    TargetFromProjectionEngine();

    void init() override;
    void reinit() override;
    void update() override;

    Data<VecCoord> d_position;
    Data<VecCoord> d_targets;
    Data<VecIndexPair> d_indexPairs;
    Data<IndexList> d_validPairs;
    Data<VecClosest> d_closests;
    Data<helper::vector<unsigned int>> d_indices;
};

extern template class TargetFromProjectionEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
