#pragma once

#include "proximitylink/engine/ClosestFilterEngine.h"

#include <set>

namespace sofa {
namespace component {
namespace engine {

/// Keeps the index of every record that does not lie on the reject region: a record on one
/// region vertex, or on an edge whose two vertices are in the region, is dropped.
template <class DataTypes>
class ClosestRejectROIEngine : public ClosestFilterEngine<DataTypes>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ClosestRejectROIEngine, DataTypes), SOFA_TEMPLATE(ClosestFilterEngine, DataTypes))
    typedef typename Inherit1::Closest Closest;

    ClosestRejectROIEngine();

    void reinit() override;
    void update() override;

    Data<helper::vector<unsigned int>> d_rejectROI;

protected:
    void addFilterInputs() override;
    /// Whether the record lies on the reject region (triangles never do).
    virtual bool inRejectROI(const Closest& c) const;
    void rebuildRejectROISet();

    std::set<unsigned int> rejectROISet;
};

extern template class ClosestRejectROIEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
