#include "proximitylink/engine/ClosestKeepPositiveEngine.h"

namespace sofa {
namespace component {
namespace engine {

template class ClosestKeepPositiveEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
