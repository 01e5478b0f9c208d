#pragma once

#include "sofa/core/topology/Topology.h"
#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/vector.h"

#include <memory>
#include <vector>

namespace sofa {
namespace component {
namespace collision {

class TriangleOctreeRoot;

/// Octree over the triangles of a mesh, answering which triangles a ray crosses.
class TriangleOctree
{
public:
    typedef defaulttype::Vec3d Vec3;

    /// One triangle hit: its index in the octree's triangle list, the ray parameter and the
    /// barycentric coordinates of its second and third vertex.
    struct traceResult
    {
        int tid = -1;
        double t = 0;
        double u = 0;
        double v = 0;
    };

    /// Every triangle hit by origin + t * direction, t >= 0, by increasing triangle index.
    void traceAll(const Vec3& origin, const Vec3& direction, helper::vector<traceResult>& results) const;

private:
    friend class TriangleOctreeRoot;
    const TriangleOctreeRoot* m_root = nullptr;
};

/// Owner of an octree: set `octreeTriangles` and `octreePos`, then `buildOctree`; trace with
/// `octreeRoot->traceAll`. Both lists must stay alive and unchanged while the octree is used.
class TriangleOctreeRoot
{
public:
    typedef defaulttype::Vec3d Vec3;
    typedef core::topology::Topology::SeqTriangles SeqTriangles;
    typedef helper::vector<Vec3> VecCoord;

    TriangleOctreeRoot();
    ~TriangleOctreeRoot();
    TriangleOctreeRoot(const TriangleOctreeRoot&) = delete;
    TriangleOctreeRoot& operator=(const TriangleOctreeRoot&) = delete;

    void buildOctree();

    const SeqTriangles* octreeTriangles = nullptr;
    const VecCoord* octreePos = nullptr;
    TriangleOctree* octreeRoot = nullptr;

private:
    friend class TriangleOctree;
    struct Cell
    {
        Vec3 lo, hi;
        std::vector<int> triangles; // in leaves
        int children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    };
    void subdivide(int cell, int depth);
    /// Appends the triangles of every cell the ray crosses (with repeats).
    void trace(int cell, const Vec3& origin, const Vec3& direction, std::vector<int>& candidates) const;

    std::vector<Cell> m_cells;
    std::unique_ptr<TriangleOctree> m_tree;
};

} // namespace collision
} // namespace component
} // namespace sofa
