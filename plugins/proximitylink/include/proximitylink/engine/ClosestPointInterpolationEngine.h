#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/OptionsGroup.h"

namespace sofa {
namespace component {
namespace engine {

/// Evaluates a field given at mesh vertices at each closest point: the weighted sum over the
/// record's vertices ("Linear") or the value of its vertex of largest weight ("Nearest").
/// Records without usable weights take "defaultValue".
template <class DataTypes>
class ClosestPointInterpolationEngine : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ClosestPointInterpolationEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::Real Real;
    typedef typename helper::ProjectToMesh<Coord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;
    typedef helper::vector<Real> VecReal;

    ClosestPointInterpolationEngine();

    void init() override;
    void reinit() override;
    void update() override;

    Data<VecReal> d_pointData;
    Data<VecClosest> d_closests;
    Data<Real> d_defaultValue;
    Data<bool> d_parallel;
    Data<helper::OptionsGroup> d_interpolation;
    Data<VecReal> d_values;
};

extern template class ClosestPointInterpolationEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
