#include "proximitylink/engine/TargetFromProjectionEngine.inl"

namespace sofa {
namespace component {
namespace engine {

template class TargetFromProjectionEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
