#include "proximitylink/engine/BaseProjectionToMeshEngine.inl"

namespace sofa {
namespace component {
namespace engine {

template class BaseProjectionToMeshEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
