#include "proximitylink/engine/ClosestPointInterpolationEngine.inl"

namespace sofa {
namespace component {
namespace engine {

template class ClosestPointInterpolationEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
