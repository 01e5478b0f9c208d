#pragma once

#include "proximitylink/engine/ClosestFilterEngine.h"

namespace sofa {
namespace component {
namespace engine {

/// Keeps, in candidate order, the pairs whose record has a non-negative distance (NaN never passes).
template <class DataTypes>
class ClosestKeepPositiveEngine : public ClosestSignFilterEngine<DataTypes, NonNegativeDistance>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ClosestKeepPositiveEngine, DataTypes),
               SOFA_TEMPLATE2(ClosestSignFilterEngine, DataTypes, NonNegativeDistance))
};

extern template class ClosestKeepPositiveEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
