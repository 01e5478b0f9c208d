#include "proximitylink/engine/ClosestKeepNegativeEngine.h"

namespace sofa {
namespace component {
namespace engine {

template class ClosestKeepNegativeEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
