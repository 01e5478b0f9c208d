#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"

#include <set>

namespace sofa {
namespace component {
namespace engine {

/// Keeps the index of every record that does not lie on the reject region: a record on one
/// region vertex, or on an edge whose two vertices are in the region, is dropped.
template <class DataTypes>
class ClosestRejectROIEngine : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ClosestRejectROIEngine, DataTypes), core::DataEngine)

    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::Real Real;
    typedef typename helper::ProjectToMesh<Coord, Real>::ClosestStruct Closest;
    typedef helper::vector<Closest> VecClosest;

    ClosestRejectROIEngine();

    void init() override;
    void reinit() override;
    void update() override;

    Data<VecClosest> d_input;
    Data<helper::vector<unsigned int>> d_rejectROI;
    Data<IndexList> d_output;

protected:
    /// Whether the record lies on the reject region (triangles never do).
    virtual bool inRejectROI(const Closest& c) const;
    void rebuildRejectROISet();

    std::set<unsigned int> rejectROISet;
};

extern template class ClosestRejectROIEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
