#include "proximitylink/engine/ClosestKeepPositiveEngine.inl"

namespace sofa {
namespace component {
namespace engine {

template class ClosestKeepPositiveEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
