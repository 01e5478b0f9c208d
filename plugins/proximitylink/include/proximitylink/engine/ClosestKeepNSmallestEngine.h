#pragma once

#include "proximitylink/engine/ClosestFilterEngine.h"

namespace sofa {
namespace component {
namespace engine {

/// Keeps the candidate pairs of the N smallest distances (of the N smallest absolute distances
/// when "bilateral"), ordered by that key, ties by pair index; N = 0 keeps every candidate.
template <class DataTypes>
class ClosestKeepNSmallestEngine : public ClosestPairFilterEngine<DataTypes>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(ClosestKeepNSmallestEngine, DataTypes), SOFA_TEMPLATE(ClosestPairFilterEngine, DataTypes))
    typedef typename Inherit1::Real Real;

    ClosestKeepNSmallestEngine();

    void update() override;

    Data<unsigned int> d_keepNSmallest;
    Data<bool> d_bilateral;

protected:
    void addFilterInputs() override;
};

extern template class ClosestKeepNSmallestEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
