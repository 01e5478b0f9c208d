/*
 * Sets the constrained entries of derivative vectors to their default value, so that a solver
 * which passes its displacements and velocities through the projections does not move them. Both
 * projections use clearEntries, which reads the Data afresh on each call, so a changed index list
 * applies from the next projection on.
 */
#pragma once

#include "sofa/core/behavior/ProjectiveConstraintSet.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/vector.h"

namespace sofa {
namespace component {
namespace projectiveconstraintset {

/// Holds the listed degrees of freedom ("indices", or all of them with "fixAll") where they are:
/// their displacements and velocities are removed.
template <class DataTypes>
class FixedConstraint : public core::behavior::ProjectiveConstraintSet<DataTypes>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(FixedConstraint, DataTypes),
               SOFA_TEMPLATE(core::behavior::ProjectiveConstraintSet, DataTypes))
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::VecDeriv VecDeriv;
    typedef helper::vector<unsigned int> SetIndexArray;

    FixedConstraint()
        : d_indices(this->initData(&d_indices, "indices", "Indices of the fixed points")),
          d_fixAll(this->initData(&d_fixAll, false, "fixAll", "filter all the DOF to implement a fixed object"))
    {
    }

    void projectResponse(VecDeriv& dx) const override { clearEntries(dx); }
    void projectVelocity(VecDeriv& v) const override { clearEntries(v); }
    // Positions are left alone: no target is stored, so a position changed elsewhere is not put
    // back.
    void projectPosition(VecCoord&) const override {}

    Data<SetIndexArray> d_indices;
    Data<bool> d_fixAll;

private:
    void clearEntries(VecDeriv& v) const
    {
        // Takes priority over the index list, which is then not read.
        if (d_fixAll.getValue()) {
            for (auto& e : v)
                e = typename DataTypes::Deriv();
            return;
        }
        // Indices past the end are skipped silently, such as 9 in a vector of 5, and repeated ones
        // do no harm.
        for (unsigned int i : d_indices.getValue())
            if (i < v.size())
                v[i] = typename DataTypes::Deriv();
    }
};

extern template class FixedConstraint<defaulttype::Vec3dTypes>;

} // namespace projectiveconstraintset
} // namespace component
} // namespace sofa
