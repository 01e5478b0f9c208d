/*
 * Projects each point onto the tangent plane of its closest target vertex, using one given normal
 * per vertex and no topology. Initialisation checks that normals and targets match in number, and
 * the per-point step then hands both lists to the shared projector.
 */
#include "proximitylink/engine/ProjectionToVertexPlaneEngine.h"
#include "proximitylink/engine/BaseProjectionToMeshEngine.inl"

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
ProjectionToVertexPlaneEngine<DataTypes>::ProjectionToVertexPlaneEngine()
    : d_normals(this->initData(&d_normals, "normals2", "Normals of parent2 (for projection to tangent plane method)"))
{
    this->addAlias(&d_normals, "normal");
}

template <class DataTypes>
void ProjectionToVertexPlaneEngine<DataTypes>::projectToMeshInit()
{
    // One index addresses both lists, so they must have equal sizes: with 4 targets and 3 normals,
    // vertex 3 would have no plane.
    if (d_normals.getValue().size() != this->d_targetPosition.getValue().size()) {
        this->deactivate("normals and target positions must be of same size");
        return;
    }
    msg_info(this) << this->getName() << " uses projection to tangent plane method";
}

template <class DataTypes>
void ProjectionToVertexPlaneEngine<DataTypes>::projectToMeshGetClosest(Closest& c, const Coord& x,
                                                                       const unsigned int& index,
                                                                       const VecCoord& targets)
{
    this->mesh.getClosest(c, x, index, targets, d_normals.getValue());
}

template class ProjectionToVertexPlaneEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
