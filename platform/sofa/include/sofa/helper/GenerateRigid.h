#pragma once

#include "sofa/defaulttype/Mat.h"
#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/Quater.h"

#include <string>

namespace sofa {
namespace helper {

namespace io {
class Mesh;
}

/// Mass properties of a rigid body.
struct GenerateRigidInfo
{
    double mass = 0;
    defaulttype::Vec3d com;
    /// Inertia tensor about the centre of mass (mass-weighted).
    defaulttype::Mat3x3d inertia;
    /// Rotation from the principal axes to the mesh's axes.
    defaulttype::Quatd inertia_rotation;
    /// Inertia about the principal axes, in ascending order.
    defaulttype::Vec3d principalInertia;
};

/// Mass, centre of mass and inertia of the solid bounded by a closed mesh of uniform `density`,
/// after scaling its vertices by `scale` and rotating them by `rotation` (Euler angles in degrees
/// about x, then y, then z). Facets with more than three vertices count as fans of triangles.
/// A mesh without volume gives zero mass, centre and inertia and the identity rotation.
/// Returns false when the mesh is null.
bool generateRigid(GenerateRigidInfo& res, io::Mesh* mesh, const std::string& meshName, double density,
                   const defaulttype::Vec3d& scale = defaulttype::Vec3d(1, 1, 1),
                   const defaulttype::Vec3d& rotation = defaulttype::Vec3d(0, 0, 0));

} // namespace helper
} // namespace sofa
