#pragma once

#include "sofa/defaulttype/Vec.h"

namespace sofa {
namespace component {
namespace collision {

/// One ray against one triangle (both faces).
class RayTriangleIntersection
{
public:
    typedef defaulttype::Vec3d Vec3;

    /// True when the ray origin + t * direction, t >= 0, meets the triangle (p0, p1, p2); then
    /// `t` is the ray parameter and `u`, `v` the barycentric coordinates of p1 and p2 of the hit.
    /// Rays parallel to the triangle's plane do not hit.
    bool NewComputation(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& origin, const Vec3& direction,
                        double& t, double& u, double& v) const;
};

} // namespace collision
} // namespace component
} // namespace sofa
