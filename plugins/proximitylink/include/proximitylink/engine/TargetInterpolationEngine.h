#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"

namespace sofa {
namespace component {
namespace engine {

/// Blends two target lists: weight * targets1 + (1 - weight) * targets2, honouring optional
/// lists of the valid entries of each. The weight is clamped into [0, 1] (NaN counts as 1).
template <class DataTypes>
class TargetInterpolationEngine : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(TargetInterpolationEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::Real Real;
    typedef helper::vector<unsigned int> VecIndex;

    TargetInterpolationEngine();

    void init() override;
    void reinit() override;
    void update() override;

    Data<VecCoord> d_targets1;
    Data<VecCoord> d_targets2;
    Data<VecIndex> d_indices1;
    Data<VecIndex> d_indices2;
    Data<VecCoord> d_targets;
    Data<VecIndex> d_indices;
    Data<Real> d_weight;
};

extern template class TargetInterpolationEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
