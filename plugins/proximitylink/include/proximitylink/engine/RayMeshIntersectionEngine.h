#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/component/collision/TriangleOctree.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/OptionsGroup.h"

namespace sofa {
namespace component {
namespace engine {

/// Casts a ray from every source point and keeps its nearest (or farthest) hit on a triangle/quad
/// mesh: one record and one projection (the hit point, or the source point for a miss) per source
/// point. Source point i uses direction min(i, last). Hits are found by testing every triangle or
/// through an octree, rebuilt whenever the mesh changed or was never built for it.
template <class DataTypes>
class RayMeshIntersectionEngine : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(RayMeshIntersectionEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::Real Real;
    typedef helper::ProjectToMesh<Coord, Real> Projector;
    typedef typename Projector::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;

    RayMeshIntersectionEngine();

    void init() override;
    void reinit() override;
    void update() override;

    Data<VecCoord> d_sourcePosition;
    Data<VecCoord> d_directions;
    Data<VecCoord> d_targetPosition;
    Data<typename Projector::SeqTriangles> d_triangles;
    Data<typename Projector::SeqQuads> d_quads;
    Data<bool> d_maximizeDistances;
    Data<bool> d_parallel;
    Data<helper::OptionsGroup> d_method;
    Data<VecClosest> d_output;
    Data<VecCoord> d_projections;

    collision::TriangleOctreeRoot octree;
    typename Projector::SeqTriangles meshTriangles;

private:
    /// Whether `octree` was built for the current mesh.
    bool m_octreeBuilt = false;
};

extern template class RayMeshIntersectionEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
