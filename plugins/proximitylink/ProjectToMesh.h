#pragma once

#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/logging/Messaging.h"

#include <istream>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace sofa {
namespace helper {

/// Projection of points on meshes. `ClosestStruct` is the record of one closest primitive
/// that engines hand to mappings and filters.
template <class TCoord, class TReal>
class ProjectToMesh
{
public:
    typedef TCoord Coord;
    typedef TReal Real;

    /// Below this magnitude a distance counts as zero.
    static constexpr Real EPSILON = std::numeric_limits<Real>::epsilon();

    struct ClosestStruct
    {
        /// (vertex index, barycentric weight) of the closest point: one entry for a vertex, two
        /// for an edge, three for the inside of a triangle.
        std::set<std::pair<unsigned int, Real>> indexWeights;
        /// Signed distance from the query point to the closest point (negative on the inner
        /// side of a face).
        Real dist = Real();
        /// Projection direction: closest point = query point - dist * u.
        Coord u;
        /// Normal of the closest primitive (for an edge, its direction).
        Coord n;
        /// Whether the closest point lies on a face or a tangent plane (not on an edge).
        bool isPlane = false;

        bool operator==(const ClosestStruct& o) const
        {
            return indexWeights == o.indexWeights && dist == o.dist && u == o.u && n == o.n && isPlane == o.isPlane;
        }

        /// Text form: the distance followed by one space.
        friend std::ostream& operator<<(std::ostream& os, const ClosestStruct& c) { return os << c.dist << ' '; }

        /// Records cannot be read from text: one word is consumed, a warning sent, and the record
        /// left as it was.
        friend std::istream& operator>>(std::istream& is, ClosestStruct&)
        {
            std::string word;
            if (is >> word) msg_warning("ProjectToMesh") << "ClosestStruct is not yet readable";
            return is;
        }
    };
};

} // namespace helper
} // namespace sofa
