/*
 * Defines the index types that mesh code shares: an element is a fixed-size array of point
 * indices, and a mesh part is a sequence of such elements.
 */
#pragma once

#include "sofa/helper/fixed_array.h"
#include "sofa/helper/vector.h"

namespace sofa {
namespace core {
namespace topology {

/// Element arrays of meshes: each element lists its point indices.
class Topology
{
public:
    typedef unsigned int index_type;
    typedef index_type PointID;
    typedef index_type ElemID;
    typedef helper::fixed_array<PointID, 2> Edge;
    typedef helper::fixed_array<PointID, 3> Triangle;
    typedef helper::fixed_array<PointID, 4> Quad;
    // The same C++ type as Quad, so overloads cannot tell the two apart; the same holds for their
    // sequences.
    typedef helper::fixed_array<PointID, 4> Tetrahedron;
    typedef helper::fixed_array<PointID, 5> Pyramid;
    typedef helper::fixed_array<PointID, 6> Pentahedron;
    typedef helper::fixed_array<PointID, 8> Hexahedron;
    typedef helper::vector<Edge> SeqEdges;
    typedef helper::vector<Triangle> SeqTriangles;
    typedef helper::vector<Quad> SeqQuads;
    typedef helper::vector<Tetrahedron> SeqTetrahedra;
    typedef helper::vector<Pyramid> SeqPyramids;
    typedef helper::vector<Pentahedron> SeqPentahedra;
    typedef helper::vector<Hexahedron> SeqHexahedra;
    // Converting -1 to unsigned gives the largest index value, 4294967295 with 32 bits.
    static constexpr index_type InvalidID = index_type(-1);
};

} // namespace topology
} // namespace core
} // namespace sofa
