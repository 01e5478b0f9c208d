#pragma once

#include "proximitylink/engine/BaseProjectionToMeshEngine.h"

#include <array>

namespace sofa {
namespace component {
namespace engine {

/// Projects each source point on the triangles, quads and edges around its paired mesh vertex.
/// The vertex maps are rebuilt at `reinit` and whenever the topology Data change.
template <class DataTypes>
class ProjectionToMeshEngine : public BaseProjectionToMeshEngine<DataTypes>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ProjectionToMeshEngine, DataTypes), SOFA_TEMPLATE(BaseProjectionToMeshEngine, DataTypes))
    typedef BaseProjectionToMeshEngine<DataTypes> Base;
    typedef typename Base::Coord Coord;
    typedef typename Base::VecCoord VecCoord;
    typedef typename Base::Closest Closest;
    typedef typename Base::Projector Projector;

    ProjectionToMeshEngine();

    Data<typename Projector::SeqTriangles> d_triangles;
    Data<typename Projector::SeqQuads> d_quads;
    Data<typename Projector::SeqEdges> d_edges;

protected:
    void projectToMeshInit() override;
    void projectToMeshGetClosest(Closest& c, const Coord& x, const unsigned int& index,
                                 const VecCoord& targets) override;
    void beginProjection(const VecCoord& targets) override;

private:
    std::array<int, 3> topologyCounters() const;
    void buildMaps();

    std::array<int, 3> m_mapsCounters{{-1, -1, -1}};
};

extern template class ProjectionToMeshEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
