#pragma once

#include "sofa/core/behavior/MechanicalState.h"
#include "sofa/simulation/Node.h"

namespace sofa {
namespace core {
namespace behavior {

/// A constraint that acts by projection on the vectors of one state: displacements and velocities
/// of constrained entries are removed, their positions are set by the constraint. Without a state
/// given it works on the state of its node.
template <class TDataTypes>
class ProjectiveConstraintSet : public objectmodel::BaseObject
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE(ProjectiveConstraintSet, TDataTypes), objectmodel::BaseObject)
    typedef TDataTypes DataTypes;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::VecDeriv VecDeriv;

    /// Removes the constrained entries of a displacement, force or right-hand side.
    virtual void projectResponse(VecDeriv& dx) const = 0;
    virtual void projectVelocity(VecDeriv& v) const = 0;
    virtual void projectPosition(VecCoord& x) const = 0;

    void init() override
    {
        objectmodel::BaseObject::init();
        if (!mstate)
            if (auto* node = dynamic_cast<simulation::Node*>(this->getContext()))
                mstate = node->template get<MechanicalState<DataTypes>>();
    }
    MechanicalState<DataTypes>* getMState() const { return mstate; }

protected:
    MechanicalState<DataTypes>* mstate = nullptr;
};

} // namespace behavior
} // namespace core
} // namespace sofa
