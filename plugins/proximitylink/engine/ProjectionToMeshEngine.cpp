/*
 * Supplies the mesh-specific steps of a projection in which a closest target vertex is already
 * known for each point. The vertex-to-primitive maps are built at initialisation and kept with the
 * change counters of the three topology lists. Before a projection pass those counters are
 * compared again, and each point is then searched only among the primitives around its vertex.
 */
#include "proximitylink/engine/ProjectionToMeshEngine.h"
#include "proximitylink/engine/BaseProjectionToMeshEngine.inl"
#include "proximitylink/engine/TopologyCheck.h"

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
ProjectionToMeshEngine<DataTypes>::ProjectionToMeshEngine()
    : d_triangles(this->initData(&d_triangles, "triangles2", "Triangles of parent2 (for projection to mesh method)")),
      d_quads(this->initData(&d_quads, "quads2", "Quads of parent2 (for projection to mesh method)")),
      d_edges(this->initData(&d_edges, "edges2", "Edges of parent2 (for projection to mesh method)"))
{
    this->addAlias(&d_triangles, "triangles");
    this->addAlias(&d_quads, "quads");
    this->addAlias(&d_edges, "edges");
}

template <class DataTypes>
void ProjectionToMeshEngine<DataTypes>::projectToMeshInit()
{
    buildMaps();
    msg_info(this) << this->getName() << " uses projection to triangles/quads/edges method";
}

template <class DataTypes>
void ProjectionToMeshEngine<DataTypes>::beginProjection(const VecCoord& targets)
{
    // The topology Data are no inputs; a change since the maps were built rebuilds them, so that
    // the maps never name primitives of an older list.
    if (topologyCounters() != m_mapsCounters)
        buildMaps();
    reportBadPrimitives(this, targets.size(), d_triangles.getValue(), d_quads.getValue(), d_edges.getValue());
}

// The result serves as a fingerprint of the topology: it is compared for inequality, so a change
// to one list is enough to rebuild the maps.
template <class DataTypes>
std::array<int, 3> ProjectionToMeshEngine<DataTypes>::topologyCounters() const
{
    d_triangles.getValue(); // pulls linked values first
    d_quads.getValue();
    d_edges.getValue();
    return {d_triangles.getCounter(), d_quads.getCounter(), d_edges.getCounter()};
}

// The maps and their counters have to be set together; with stale counters beginProjection would
// rebuild needlessly or miss a change.
template <class DataTypes>
void ProjectionToMeshEngine<DataTypes>::buildMaps()
{
    this->mesh.init(d_triangles.getValue(), d_quads.getValue(), d_edges.getValue());
    m_mapsCounters = topologyCounters();
}

// The result is the closest point among the primitives using vertex index, which need not be the
// closest of the whole mesh.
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
