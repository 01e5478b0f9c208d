#pragma once

#include "proximitylink/engine/ClosestFilterEngine.h"

namespace sofa {
namespace component {
namespace engine {

/// Keeps, in candidate order, the pairs whose record has a non-positive distance (NaN never passes).
template <class DataTypes>
class ClosestKeepNegativeEngine : public ClosestSignFilterEngine<DataTypes, NonPositiveDistance>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ClosestKeepNegativeEngine, DataTypes),
               SOFA_TEMPLATE2(ClosestSignFilterEngine, DataTypes, NonPositiveDistance))
};

extern template class ClosestKeepNegativeEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
