/*
 * Instantiates the closest-record filter engines for Vec3d data; the sign filter is built twice,
 * once for each of its two distance tests.
 */
#include "proximitylink/engine/ClosestFilterEngine.inl"

namespace sofa {
namespace component {
namespace engine {

template class ClosestFilterEngine<defaulttype::Vec3dTypes>;
template class ClosestPairFilterEngine<defaulttype::Vec3dTypes>;
template class ClosestSignFilterEngine<defaulttype::Vec3dTypes, NonNegativeDistance>;
template class ClosestSignFilterEngine<defaulttype::Vec3dTypes, NonPositiveDistance>;

} // namespace engine
} // namespace component
} // namespace sofa
