/*
 * Compiles the mechanical state template for four vector types and registers the same four with
 * the object factory under one description.
 */
#include "sofa/component/container/MechanicalObject.h"
#include "sofa/core/ObjectFactory.h"

namespace sofa {
namespace component {
namespace container {

template class MechanicalObject<defaulttype::Vec3dTypes>;
template class MechanicalObject<defaulttype::Vec1dTypes>;
template class MechanicalObject<defaulttype::Vec3fTypes>;
template class MechanicalObject<defaulttype::Rigid3dTypes>;

// The types match the instantiations above, and the two lists have to be changed together; true
// marks Vec3dTypes as the default template.
int MechanicalObjectClass = core::RegisterObject("mechanical state vectors")
                                .add<MechanicalObject<defaulttype::Vec3dTypes>>(true)
                                .add<MechanicalObject<defaulttype::Vec1dTypes>>()
                                .add<MechanicalObject<defaulttype::Vec3fTypes>>()
                                .add<MechanicalObject<defaulttype::Rigid3dTypes>>();

} // namespace container
} // namespace component
} // namespace sofa
