/*
 * Finds where a ray meets a triangle, giving the distance t in multiples of the direction vector
 * and the barycentric weights u of p1 and v of p2.
 */
#include "sofa/component/collision/RayTriangleIntersection.h"

#include <cmath>

namespace sofa {
namespace component {
namespace collision {

bool RayTriangleIntersection::NewComputation(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& origin,
                                             const Vec3& direction, double& t, double& u, double& v) const
{
    // Möller-Trumbore, without culling either face.
    const Vec3 e1 = p1 - p0, e2 = p2 - p0;
    const Vec3 p = defaulttype::cross(direction, e2);
    const double det = e1 * p;
    const double scale = e1.norm() * e2.norm() * direction.norm();
    // The bound is relative to the lengths, so a ray nearly parallel to the plane is rejected
    // alike for tiny and huge triangles.
    if (scale == 0 || std::abs(det) <= 1e-12 * scale)
        return false;
    const double inv = 1.0 / det;
    const Vec3 s = origin - p0;
    const double uu = (s * p) * inv;
    if (uu < 0 || uu > 1)
        return false;
    const Vec3 q = defaulttype::cross(s, e1);
    const double vv = (direction * q) * inv;
    if (vv < 0 || uu + vv > 1)
        return false;
    const double tt = (e2 * q) * inv;
    if (tt < 0)
        return false;
    // The outputs are written only on a hit.
    t = tt;
    u = uu;
    v = vv;
    return true;
}

} // namespace collision
} // namespace component
} // namespace sofa
