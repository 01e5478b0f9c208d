#include "proximitylink/engine/ClosestKeepNSmallestEngine.inl"

namespace sofa {
namespace component {
namespace engine {

template class ClosestKeepNSmallestEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
