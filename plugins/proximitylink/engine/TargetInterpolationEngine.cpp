#include "proximitylink/engine/TargetInterpolationEngine.inl"

namespace sofa {
namespace component {
namespace engine {

template class TargetInterpolationEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
