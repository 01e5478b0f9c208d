#pragma once

#include "sofa/core/MechanicalParams.h"
#include "sofa/core/behavior/BaseMechanicalState.h"
#include "sofa/core/objectmodel/BaseObject.h"
#include "sofa/defaulttype/BaseMatrix.h"
#include "sofa/helper/vector.h"

namespace sofa {
namespace core {

/// Maps the states of parent nodes ("input") to a child state ("output"): positions and
/// velocities downward, forces upward.
class BaseMapping : public objectmodel::BaseObject
{
    SOFA_ABSTRACT_CLASS(BaseMapping, objectmodel::BaseObject)
public:
    BaseMapping();

    /// Output positions from input positions.
    virtual void apply(const MechanicalParams* mparams = MechanicalParams::defaultInstance()) = 0;
    /// Output velocities from input velocities.
    virtual void applyJ(const MechanicalParams* mparams = MechanicalParams::defaultInstance()) = 0;
    /// Input forces += J^T output forces.
    virtual void applyJT(const MechanicalParams* mparams = MechanicalParams::defaultInstance()) = 0;
    /// Geometric stiffness contribution; none by default.
    virtual void applyDJT(const MechanicalParams* /*mparams*/) {}
    /// The Jacobian blocks, one per input; null when the mapping gives none.
    virtual const helper::vector<defaulttype::BaseMatrix*>* getJs() { return nullptr; }
    /// The geometric stiffness matrix; null when none.
    virtual const defaulttype::BaseMatrix* getK() { return nullptr; }
    /// Marks in the inputs' force masks what the marked outputs depend on.
    virtual void updateForceMask() {}

    virtual std::vector<behavior::BaseMechanicalState*> getMechFrom() const = 0;
    virtual std::vector<behavior::BaseMechanicalState*> getMechTo() const = 0;

    Data<bool> f_mapForces;
    Data<bool> f_mapConstraints;
    Data<bool> f_mapMasses;
};

} // namespace core
} // namespace sofa
