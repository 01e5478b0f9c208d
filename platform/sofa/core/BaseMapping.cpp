/*
 * Declares the switches that tell whether a mapping passes on forces, constraints and masses, all
 * on by default.
 */
#include "sofa/core/BaseMapping.h"

namespace sofa {
namespace core {

BaseMapping::BaseMapping()
    : f_mapForces(initData(&f_mapForces, true, "mapForces", "Are forces mapped ?")),
      f_mapConstraints(initData(&f_mapConstraints, true, "mapConstraints", "Are constraints mapped ?")),
      f_mapMasses(initData(&f_mapMasses, true, "mapMasses", "Are masses mapped ?"))
{
}

} // namespace core
} // namespace sofa
