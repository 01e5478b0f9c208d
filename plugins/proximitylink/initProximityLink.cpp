// Entry points and component registrations of the ProximityLink plugin. The registrations are
// kept in this one file so that they run in a fixed order when the library is loaded.
#include "proximitylink/initProximityLink.h"
#include "proximitylink/engine/ClosestPointEngine.h"
#include "proximitylink/engine/PreciseProjectionToMeshEngine.h"
#include "proximitylink/engine/ProjectionToMeshEngine.h"
#include "proximitylink/engine/ProjectionToVertexPlaneEngine.h"
#include "proximitylink/engine/RayMeshIntersectionEngine.h"
#include "proximitylink/forcefield/PenetrationForceField.h"
#include "proximitylink/mapping/DistanceToMeshMapping.h"
#include "proximitylink/mapping/DistanceToMeshMultiMapping.h"
#include "proximitylink/mapping/ProjectionToMeshMapping.h"
#include "proximitylink/mapping/ProjectionToMeshMultiMapping.h"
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

// SOFA's plugin manager looks up this function and the getModule functions by plain name once the
// library is loaded, hence the C linkage: with mangled C++ names the lookup would find nothing.
// The static registrations further down have already run by then, so the Python type is added
// after the components are known to the factory.
void initExternalModule()
{
    static bool first = true;
    if (!first)
        return;
    // Lowered before the call, so a repeated call, for instance when two scenes ask for the same
    // plugin, returns without touching the Python type again.
    first = false;
    sofa::component::addVecClosestStructDataType();
}

// The returned text is a string literal that lives as long as the library stays loaded, so callers
// must not free it. The same holds for the four functions that follow.
const char* getModuleName()
{
    return "ProximityLink";
}
const char* getModuleVersion()
{
    return "0.1";
}
const char* getModuleLicense()
{
    return "private";
}
const char* getModuleDescription()
{
    return "Proximity link";
}
const char* getModuleComponentList()
{
    return "";
}

} // extern "C"

namespace sofa {
namespace component {

namespace mapping {

using core::RegisterObject;
using defaulttype::Vec1dTypes;
using defaulttype::Vec3dTypes;

// The initialiser does the work: converting the RegisterObject chain to int is what enters the
// component in SOFA's object factory. Without the variable the class would still compile, but a
// scene could not create it by name.
int DistanceToMeshMappingClass = RegisterObject("Compute the oriented distances between two meshes")
                                     .add<DistanceToMeshMapping<Vec3dTypes, Vec1dTypes>>();
// Shares its description with the entry before it, but takes the mesh vertices from a second
// parent state, so forces on the distances also reach the mesh.
int DistanceToMeshMultiMappingClass = RegisterObject("Compute the oriented distances between two meshes")
                                          .add<DistanceToMeshMultiMapping<Vec3dTypes, Vec1dTypes>>();
// The output type is Vec3d because each projection is a point, whereas the distance mappings give
// one signed number per pair.
int ProjectionToMeshMappingClass =
    RegisterObject("Projects points on a mesh").add<ProjectionToMeshMapping<Vec3dTypes, Vec3dTypes>>();
int ProjectionToMeshMultiMappingClass =
    RegisterObject("Projects points on a mesh").add<ProjectionToMeshMultiMapping<Vec3dTypes, Vec3dTypes>>();

} // namespace mapping

namespace forcefield {

// Works on one-value states, the output type of both distance mappings, so it can act on the child
// state they fill. The argument true marks this instantiation as the default template, taken when
// a scene names none.
int PenetrationForceFieldClass = core::RegisterObject("piece-wise linear stiffness for oriented distances")
                                     .add<PenetrationForceField<defaulttype::Vec1dTypes>>(true);

} // namespace forcefield

namespace engine {

using core::RegisterObject;
using defaulttype::Vec3dTypes;

int ClosestPointEngineClass = RegisterObject("For each source point, computes the closest point in targets")
                                  .add<ClosestPointEngine<Vec3dTypes>>(true);
int ProjectionToMeshEngineClass = RegisterObject("Projects points on a mesh (1-ring neighbours of the closest point)")
                                      .add<ProjectionToMeshEngine<Vec3dTypes>>();
int ProjectionToVertexPlaneEngineClass =
    RegisterObject("Projects points on planes defined by closest mesh vertex and its normal")
        .add<ProjectionToVertexPlaneEngine<Vec3dTypes>>();
int RayMeshIntersectionEngineClass =
    RegisterObject("Compute closest intersection on a mesh given origins and ray directions")
        .add<RayMeshIntersectionEngine<Vec3dTypes>>(true);
int PreciseProjectionToMeshEngineClass = RegisterObject("Projects points on a mesh (all primitives are tested)")
                                             .add<PreciseProjectionToMeshEngine<Vec3dTypes>>(true);

int TargetFromProjectionEngineClass =
    RegisterObject("compute target positions, given barycentric coordinates from closest struct data")
        .add<TargetFromProjectionEngine<Vec3dTypes>>(true);
int TargetInterpolationEngineClass =
    RegisterObject("linearly interpolate target positions").add<TargetInterpolationEngine<Vec3dTypes>>(true);
int ClosestPointInterpolationEngineClass =
    RegisterObject("Interpolate pointData values, given barycentric coordinates from closest struct data")
        .add<ClosestPointInterpolationEngine<Vec3dTypes>>();
int ClosestRejectROIEngineClass = RegisterObject("ClosestRejectROIEngine").add<ClosestRejectROIEngine<Vec3dTypes>>();
int ClosestKeepNSmallestEngineClass =
    RegisterObject("ClosestKeepNSmallestEngine").add<ClosestKeepNSmallestEngine<Vec3dTypes>>();
int ClosestKeepPositiveEngineClass =
    RegisterObject("ClosestKeepPositiveEngine").add<ClosestKeepPositiveEngine<Vec3dTypes>>();
int ClosestKeepNegativeEngineClass =
    RegisterObject("ClosestKeepNegativeEngine").add<ClosestKeepNegativeEngine<Vec3dTypes>>();
// Not a template, unlike the other components here, so its entry carries no type argument.
int ValidPairEngineClass = RegisterObject("ValidPairEngine").add<ValidPairEngine>();

} // namespace engine
} // namespace component
} // namespace sofa
