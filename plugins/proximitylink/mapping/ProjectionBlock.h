#pragma once

#include "sofa/defaulttype/Vec.h"

#include <array>
#include <iterator>
#include <limits>

namespace sofa {
namespace component {
namespace mapping {

typedef std::array<std::array<double, 3>, 3> Block3;

/// The part of a query point's motion that its projection does not follow: the projection moves
/// by (I - M) dx with the query point and by weight * M dP with each mesh vertex. Faces let it
/// slide in their plane, edges along them; with `handleBorder`, a vertex holds it and an edge
/// record uses the edge's own direction from `mesh`.
template <class Closest, class VecCoord>
Block3 projectionBlock(const Closest& c, bool handleBorder, const VecCoord& mesh)
{
    auto outer = [](const defaulttype::Vec3d& a, double sign, bool identity) {
        Block3 m;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) m[r][k] = (identity && r == k ? 1.0 : 0.0) + sign * a[r] * a[k];
        return m;
    };
    if (handleBorder) {
        if (c.indexWeights.size() == 1) return outer(defaulttype::Vec3d(), 0, true);
        if (c.indexWeights.size() == 2) {
            defaulttype::Vec3d e = mesh[c.indexWeights.begin()->first] - mesh[std::next(c.indexWeights.begin())->first];
            const double len = e.norm();
            if (len > std::numeric_limits<double>::epsilon()) e /= len;
            return outer(e, -1, true);
        }
        return outer(c.n, 1, false);
    }
    return c.isPlane ? outer(c.n, 1, false) : outer(c.n, -1, true);
}

} // namespace mapping
} // namespace component
} // namespace sofa
