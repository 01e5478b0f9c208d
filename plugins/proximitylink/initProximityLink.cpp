// Entry points and component registrations of the ProximityLink plugin. The registrations are
// kept in this one file so that they run in a fixed order when the library is loaded.
#include "proximitylink/initProximityLink.h"
#include "proximitylink/engine/ClosestKeepNSmallestEngine.h"
#include "proximitylink/engine/ClosestKeepNegativeEngine.h"
#include "proximitylink/engine/ClosestKeepPositiveEngine.h"
#include "proximitylink/engine/ClosestPointInterpolationEngine.h"
#include "proximitylink/engine/ClosestRejectROIEngine.h"
#include "proximitylink/engine/TargetFromProjectionEngine.h"
#include "proximitylink/engine/TargetInterpolationEngine.h"
#include "proximitylink/engine/ValidPairEngine.h"
#include "proximitylink/python/Binding_VecClosestStructData.h"
#include "sofa/core/ObjectFactory.h"

extern "C" {

void initExternalModule()
{
    static bool first = true;
    if (!first) return;
    first = false;
    sofa::component::addVecClosestStructDataType();
}

const char* getModuleName() { return "ProximityLink"; }
const char* getModuleVersion() { return "0.1"; }
const char* getModuleLicense() { return "private"; }
const char* getModuleDescription() { return "Proximity link"; }
const char* getModuleComponentList() { return ""; }

} // extern "C"

namespace sofa {
namespace component {
namespace engine {

using core::RegisterObject;
using defaulttype::Vec3dTypes;

int TargetFromProjectionEngineClass =
    RegisterObject("compute target positions, given barycentric coordinates from closest struct data")
        .add<TargetFromProjectionEngine<Vec3dTypes>>(true);
int TargetInterpolationEngineClass =
    RegisterObject("linearly interpolate target positions").add<TargetInterpolationEngine<Vec3dTypes>>(true);
int ClosestPointInterpolationEngineClass =
    RegisterObject("Interpolate pointData values, given barycentric coordinates from closest struct data")
        .add<ClosestPointInterpolationEngine<Vec3dTypes>>();
int ClosestRejectROIEngineClass =
    RegisterObject("ClosestRejectROIEngine").add<ClosestRejectROIEngine<Vec3dTypes>>();
int ClosestKeepNSmallestEngineClass =
    RegisterObject("ClosestKeepNSmallestEngine").add<ClosestKeepNSmallestEngine<Vec3dTypes>>();
int ClosestKeepPositiveEngineClass =
    RegisterObject("ClosestKeepPositiveEngine").add<ClosestKeepPositiveEngine<Vec3dTypes>>();
int ClosestKeepNegativeEngineClass =
    RegisterObject("ClosestKeepNegativeEngine").add<ClosestKeepNegativeEngine<Vec3dTypes>>();
int ValidPairEngineClass = RegisterObject("ValidPairEngine").add<ValidPairEngine>();

} // namespace engine
} // namespace component
} // namespace sofa
