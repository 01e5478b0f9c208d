#pragma once

#include "sofa/component/linearsolver/EigenSparseMatrix.h"
#include "sofa/core/behavior/ForceField.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/types/RGBAColor.h"

namespace sofa {
namespace component {
namespace forcefield {

/// Pushes oriented distances (negative inside) back above "proximity" with a piece-wise linear
/// stiffness: "hardStiffness" under penetration ("separatingStiffness" while the distance grows),
/// fading linearly to zero across [0, "proximity"), none beyond. Also gives a diagonal
/// compliance, and optionally a colour per degree of freedom. Without a mechanical state it
/// reports it at `init` and does nothing.
template <class DataTypes>
class PenetrationForceField : public core::behavior::ForceField<DataTypes>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(PenetrationForceField, DataTypes), SOFA_TEMPLATE(core::behavior::ForceField, DataTypes))
    typedef core::behavior::ForceField<DataTypes> Inherit;
    typedef typename DataTypes::Real Real;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::VecDeriv VecDeriv;
    typedef typename Inherit::DataVecCoord DataVecCoord;
    typedef typename Inherit::DataVecDeriv DataVecDeriv;
    typedef linearsolver::EigenSparseMatrix<DataTypes, DataTypes> SparseMatrix;
    typedef helper::types::RGBAColor RGBAColor;

    explicit PenetrationForceField(core::behavior::MechanicalState<DataTypes>* mm = nullptr);

    void init() override;
    void reinit() override;
    void reset() override;

    using Inherit::addDForce;
    using Inherit::addForce;
    using Inherit::getPotentialEnergy;
    const defaulttype::BaseMatrix* getComplianceMatrix(const core::MechanicalParams* mparams) override;
    void addForce(const core::MechanicalParams* mparams, DataVecDeriv& f, const DataVecCoord& x,
                  const DataVecDeriv& v) override;
    void addDForce(const core::MechanicalParams* mparams, DataVecDeriv& df, const DataVecDeriv& dx) override;
    SReal getPotentialEnergy(const core::MechanicalParams*, const DataVecCoord&) const override { return 0; }
    void addKToMatrix(defaulttype::BaseMatrix* matrix, SReal kFact, unsigned int& offset) override;
    void addBToMatrix(defaulttype::BaseMatrix* matrix, SReal bFact, unsigned int& offset) override;

    Data<Real> d_hardStiffness;
    Data<Real> d_separatingStiffness;
    Data<Real> d_proximity;
    Data<Real> d_damping;
    Data<helper::vector<RGBAColor>> d_colors;
    Data<bool> d_computeColors;

    SparseMatrix K; ///< stiffness (derivative of the force), diagonal, rebuilt at every addForce
    SparseMatrix B; ///< damping, diagonal, rebuilt at reinit
    SparseMatrix C; ///< compliance, diagonal

    Real getStiffness(Real x, Real v) const;
    RGBAColor getColor(Real x, Real v) const;
};

extern template class PenetrationForceField<defaulttype::Vec1dTypes>;

} // namespace forcefield
} // namespace component
} // namespace sofa
