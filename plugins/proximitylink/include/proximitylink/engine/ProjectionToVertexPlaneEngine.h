#pragma once

#include "proximitylink/engine/BaseProjectionToMeshEngine.h"

namespace sofa {
namespace component {
namespace engine {

/// Projects each source point on the tangent plane of its paired mesh vertex ("normals2").
template <class DataTypes>
class ProjectionToVertexPlaneEngine : public BaseProjectionToMeshEngine<DataTypes>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ProjectionToVertexPlaneEngine, DataTypes),
               SOFA_TEMPLATE(BaseProjectionToMeshEngine, DataTypes))
    typedef BaseProjectionToMeshEngine<DataTypes> Base;
    typedef typename Base::Coord Coord;
    typedef typename Base::VecCoord VecCoord;
    typedef typename Base::Closest Closest;

    ProjectionToVertexPlaneEngine();

    Data<VecCoord> d_normals;

protected:
    void projectToMeshInit() override;
    void projectToMeshGetClosest(Closest& c, const Coord& x, const unsigned int& index,
                                 const VecCoord& targets) override;
};

extern template class ProjectionToVertexPlaneEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
