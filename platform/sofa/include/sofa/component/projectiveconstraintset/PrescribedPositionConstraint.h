#pragma once

#include "sofa/core/behavior/ProjectiveConstraintSet.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/vector.h"

namespace sofa {
namespace component {
namespace projectiveconstraintset {

/// Moves the listed degrees of freedom ("indices") to given positions ("positions", usually
/// linked to another state, such as points carried by a rigid body) and keeps the solver from
/// moving them: the i-th index goes to the i-th position. Lists of different lengths are used
/// over the shorter one, with a warning.
template <class DataTypes>
class PrescribedPositionConstraint : public core::behavior::ProjectiveConstraintSet<DataTypes>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(PrescribedPositionConstraint, DataTypes),
               SOFA_TEMPLATE(core::behavior::ProjectiveConstraintSet, DataTypes))
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::VecDeriv VecDeriv;
    typedef helper::vector<unsigned int> SetIndexArray;

    PrescribedPositionConstraint();

    void init() override;
    void projectResponse(VecDeriv& dx) const override;
    void projectVelocity(VecDeriv& v) const override;
    void projectPosition(VecCoord& x) const override;

    Data<SetIndexArray> d_indices;
    Data<VecCoord> d_positions;
};

extern template class PrescribedPositionConstraint<defaulttype::Vec3dTypes>;

} // namespace projectiveconstraintset
} // namespace component
} // namespace sofa
