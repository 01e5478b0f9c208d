#include "proximitylink/engine/ProjectionToMeshEngine.h"
#include "proximitylink/engine/BaseProjectionToMeshEngine.inl"
#include "proximitylink/engine/TopologyCheck.h"

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
ProjectionToMeshEngine<DataTypes>::ProjectionToMeshEngine()
    : d_triangles(this->initData(&d_triangles, "triangles2", "Triangles of parent2 (for projection to mesh method)"))
    , d_quads(this->initData(&d_quads, "quads2", "Quads of parent2 (for projection to mesh method)"))
    , d_edges(this->initData(&d_edges, "edges2", "Edges of parent2 (for projection to mesh method)"))
{
    this->addAlias(&d_triangles, "triangles");
    this->addAlias(&d_quads, "quads");
    this->addAlias(&d_edges, "edges");
}

template <class DataTypes>
void ProjectionToMeshEngine<DataTypes>::init()
{
    this->trackData(d_triangles);
    this->trackData(d_quads);
    this->trackData(d_edges);
    Base::init();
}

template <class DataTypes>
void ProjectionToMeshEngine<DataTypes>::projectToMeshInit()
{
    this->mesh.init(d_triangles.getValue(), d_quads.getValue(), d_edges.getValue());
    this->m_dataTracker.clean(d_triangles);
    this->m_dataTracker.clean(d_quads);
    this->m_dataTracker.clean(d_edges);
    msg_info(this) << this->getName() << " uses projection to triangles/quads/edges method";
}

template <class DataTypes>
void ProjectionToMeshEngine<DataTypes>::beginProjection(const VecCoord& targets)
{
    // The topology Data are no inputs; read here, a change since the maps were built rebuilds them.
    if (this->m_dataTracker.isDirty(d_triangles) || this->m_dataTracker.isDirty(d_quads) ||
        this->m_dataTracker.isDirty(d_edges))
        this->mesh.init(d_triangles.getValue(), d_quads.getValue(), d_edges.getValue());
    reportBadPrimitives(this, targets.size(), d_triangles.getValue(), d_quads.getValue(), d_edges.getValue());
}

template <class DataTypes>
void ProjectionToMeshEngine<DataTypes>::projectToMeshGetClosest(Closest& c, const Coord& x, const unsigned int& index,
                                                                const VecCoord& targets)
{
    this->mesh.getClosest(c, x, index, targets, d_triangles.getValue(), d_quads.getValue(), d_edges.getValue());
}

template class ProjectionToMeshEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
