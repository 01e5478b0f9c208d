#include "proximitylink/engine/ClosestRejectROIEngine.inl"

namespace sofa {
namespace component {
namespace engine {

template class ClosestRejectROIEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
