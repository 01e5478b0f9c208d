#include "proximitylink/ProjectToMesh.inl"

namespace sofa {
namespace helper {

template class ProjectToMesh<defaulttype::Vec3d, double>;

} // namespace helper
} // namespace sofa
