#pragma once

#include "sofa/core/topology/Topology.h"
#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/logging/Messaging.h"
#include "sofa/helper/vector.h"

#include <istream>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace sofa {
namespace component {
namespace collision {
class TriangleOctreeRoot;
}
} // namespace component
} // namespace sofa

namespace sofa {
namespace helper {

/// Projection of points on meshes made of triangles, quads (two triangles each: (q0, q1, q2) and
/// (q0, q2, q3)) and edges. `ClosestStruct` is the record of one closest primitive that engines
/// hand to mappings and filters.
///
/// The object keeps, per vertex, the primitives that use it (`init`); positions and lists are
/// passed to every call. Once the maps are built, every query only reads the object, so records of
/// different points may be filled concurrently. Primitives naming a vertex beyond the positions are
/// skipped (callers report them); a search that finds no primitive gives the invalid record of
/// `setInvalid`.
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
            if (is >> word)
                msg_warning("ProjectToMesh") << "ClosestStruct is not yet readable";
            return is;
        }
    };

    typedef core::topology::Topology::Triangle Triangle;
    typedef core::topology::Topology::Quad Quad;
    typedef core::topology::Topology::Edge Edge;
    typedef core::topology::Topology::SeqTriangles SeqTriangles;
    typedef core::topology::Topology::SeqQuads SeqQuads;
    typedef core::topology::Topology::SeqEdges SeqEdges;
    typedef helper::vector<Coord> VecCoord;
    typedef std::map<unsigned int, std::set<unsigned int>> VertexMap;

    /// (Re)builds the vertex-to-primitive maps.
    void init(const SeqTriangles& triangles, const SeqQuads& quads, const SeqEdges& edges);
    bool mapsEmpty() const
    {
        return trianglesAroundVertex.empty() && quadsAroundVertex.empty() && edgesAroundVertex.empty();
    }

    /// Closest point among the primitives around vertex `index`; builds the maps when all are empty.
    void getClosest(ClosestStruct& c, const Coord& x, const unsigned int& index, const VecCoord& positions,
                    const SeqTriangles& triangles, const SeqQuads& quads, const SeqEdges& edges);
    /// Projection on the tangent plane of vertex `index` with its (unnormalised) normal.
    void getClosest(ClosestStruct& c, const Coord& x, const unsigned int& index, const VecCoord& positions,
                    const VecCoord& normals) const;
    /// Closest point among every primitive; the maps must have been built for the same lists
    /// (normals and sides of vertex and edge results come from them).
    void getClosest(ClosestStruct& c, const Coord& x, const VecCoord& positions, const SeqTriangles& triangles,
                    const SeqQuads& quads, const SeqEdges& edges) const;

    /// Nearest (or farthest with `maximize`) hit of the ray origin + t * direction, every triangle
    /// and both halves of every quad tested.
    void getRayIntersection(ClosestStruct& c, const Coord& origin, const Coord& direction, const VecCoord& positions,
                            const SeqTriangles& triangles, const SeqQuads& quads, bool maximize) const;
    /// The same through a built octree (its own triangle list is used).
    void getRayIntersection(ClosestStruct& c, const Coord& origin, const Coord& direction, const VecCoord& positions,
                            const component::collision::TriangleOctreeRoot& octree, bool maximize) const;

    /// The record of a point for which no primitive was found: no weights, distance 0, null
    /// direction and normal (so the projection is the point itself), not a plane.
    static void setInvalid(ClosestStruct& c);

    VertexMap trianglesAroundVertex;
    VertexMap quadsAroundVertex;
    VertexMap edgesAroundVertex;

protected:
    /// Replaces the record when the triangle is strictly closer (record's `dist` is squared).
    void Closest_InTriangle(ClosestStruct& c, const Coord& x, const VecCoord& positions, const Triangle& t) const;
    void Closest_InEdge(ClosestStruct& c, const Coord& x, const VecCoord& positions, const Edge& e) const;
    /// Normal of a vertex or edge result from the faces around it.
    void computeNormal(ClosestStruct& c, const VecCoord& positions, const SeqTriangles& triangles,
                       const SeqQuads& quads) const;
    bool isOutside(const ClosestStruct& c, const Coord& x, const VecCoord& positions, const SeqTriangles& triangles,
                   const SeqQuads& quads) const;
    void ComputeProjectionVector(ClosestStruct& c, const Coord& x, const VecCoord& positions) const;
    void Closest_RayTriangleIntersection(ClosestStruct& c, const VecCoord& positions, const Triangle& t,
                                         const double& dist, const double& b1, const double& b2, bool maximize) const;

private:
    /// Signed distance, normal and direction once the search left the squared distance in `dist`.
    void finishSearch(ClosestStruct& c, const Coord& x, const VecCoord& positions, const SeqTriangles& triangles,
                      const SeqQuads& quads) const;
    void quadInTriangles(ClosestStruct& c, const Coord& x, const VecCoord& positions, const Quad& q) const;
    Coord faceNormal(const VecCoord& positions, unsigned int a, unsigned int b, unsigned int c) const;
    /// Faces using both vertices (triangles first, then quads), at most two; calls `f(normal)`
    /// until it returns true. Returns the number of faces visited.
    template <class F>
    int forSharedFaces(unsigned int va, unsigned int vb, const VecCoord& positions, const SeqTriangles& triangles,
                       const SeqQuads& quads, F f) const;
};

extern template class ProjectToMesh<defaulttype::Vec3d, double>;

} // namespace helper
} // namespace sofa
