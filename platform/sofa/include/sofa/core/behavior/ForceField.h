#pragma once

#include "sofa/core/MechanicalParams.h"
#include "sofa/core/behavior/MechanicalState.h"
#include "sofa/defaulttype/BaseMatrix.h"
#include "sofa/helper/logging/Messaging.h"
#include "sofa/simulation/Node.h"

namespace sofa {
namespace core {
namespace behavior {

/// Computes forces on the state of its node (a stiffness, or a compliance when "isCompliance").
class BaseForceField : public objectmodel::BaseObject
{
    SOFA_ABSTRACT_CLASS(BaseForceField, objectmodel::BaseObject)
public:
    BaseForceField();

    /// f += force at the state's current positions and velocities.
    virtual void addForce(const MechanicalParams* mparams) = 0;
    /// df += (kFactor K + bFactor B) dx with the state's displacement and force vectors.
    virtual void addDForce(const MechanicalParams* mparams) = 0;
    virtual SReal getPotentialEnergy(const MechanicalParams* mparams) const = 0;
    /// Adds kFact * K into a global matrix at rows and columns shifted by offset.
    virtual void addKToMatrix(defaulttype::BaseMatrix* /*matrix*/, SReal /*kFact*/, unsigned int& /*offset*/) {}
    /// Adds bFact * B into a global matrix at rows and columns shifted by offset.
    virtual void addBToMatrix(defaulttype::BaseMatrix* /*matrix*/, SReal /*bFact*/, unsigned int& /*offset*/) {}
    /// The compliance matrix, for solvers that ask for one; null when the force field gives none.
    virtual const defaulttype::BaseMatrix* getComplianceMatrix(const MechanicalParams* /*mparams*/) { return nullptr; }

    Data<bool> isCompliance;
    Data<SReal> rayleighStiffness;
};

/// Force field on a state of `DataTypes`; without a state given, it acts on the state of its node.
template <class TDataTypes>
class ForceField : public BaseForceField
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE(ForceField, TDataTypes), BaseForceField)
    typedef TDataTypes DataTypes;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::VecDeriv VecDeriv;
    typedef Data<VecCoord> DataVecCoord;
    typedef Data<VecDeriv> DataVecDeriv;

    explicit ForceField(MechanicalState<DataTypes>* mm = nullptr) : mstate(mm) {}

    virtual void addForce(const MechanicalParams* mparams, DataVecDeriv& f, const DataVecCoord& x,
                          const DataVecDeriv& v) = 0;
    virtual void addDForce(const MechanicalParams* mparams, DataVecDeriv& df, const DataVecDeriv& dx) = 0;
    virtual SReal getPotentialEnergy(const MechanicalParams* mparams, const DataVecCoord& x) const = 0;

    void addForce(const MechanicalParams* mparams) override
    {
        if (mstate)
            addForce(mparams, *mstate->write(VecDerivId::force), *mstate->read(VecCoordId::position),
                     *mstate->read(VecDerivId::velocity));
    }
    void addDForce(const MechanicalParams* mparams) override
    {
        if (mstate)
            addDForce(mparams, *mstate->write(VecDerivId::force), *mstate->read(VecDerivId::dx));
    }
    SReal getPotentialEnergy(const MechanicalParams* mparams) const override
    {
        return mstate ? getPotentialEnergy(mparams, *mstate->read(VecCoordId::position)) : 0;
    }

    void init() override
    {
        Inherit1::init();
        if (!mstate)
            if (auto* node = dynamic_cast<simulation::Node*>(this->getContext()))
                mstate = node->template get<MechanicalState<DataTypes>>();
    }

    MechanicalState<DataTypes>* getMState() const { return mstate; }

protected:
    MechanicalState<DataTypes>* mstate;
};

} // namespace behavior
} // namespace core
} // namespace sofa
