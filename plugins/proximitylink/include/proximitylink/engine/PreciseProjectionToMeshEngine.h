#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"

namespace sofa {
namespace component {
namespace engine {

/// Projects every source point on the nearest of all triangles, quads and edges of a mesh: one
/// record (signed distance, weights, normal) and one projection per source point.
template <class DataTypes>
class PreciseProjectionToMeshEngine : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(PreciseProjectionToMeshEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::Real Real;
    typedef helper::ProjectToMesh<Coord, Real> Projector;
    typedef typename Projector::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;

    PreciseProjectionToMeshEngine();

    void init() override;
    void reinit() override;
    void update() override;

    Data<VecCoord> d_sourcePosition;
    Data<VecCoord> d_targetPosition;
    Data<typename Projector::SeqTriangles> d_triangles;
    Data<typename Projector::SeqQuads> d_quads;
    Data<typename Projector::SeqEdges> d_edges;
    Data<bool> d_parallel;
    Data<VecClosest> d_output;
    Data<VecCoord> d_projections;
};

extern template class PreciseProjectionToMeshEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
