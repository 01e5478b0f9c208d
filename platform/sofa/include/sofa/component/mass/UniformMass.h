#pragma once

#include "sofa/core/behavior/Mass.h"
#include "sofa/defaulttype/VecTypes.h"

namespace sofa {
namespace component {
namespace mass {

/// The same mass on every degree of freedom: "vertexMass", or "totalMass" shared out evenly when
/// it is given (positive). Its force is the weight under the node's gravity.
template <class DataTypes>
class UniformMass : public core::behavior::Mass<DataTypes>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(UniformMass, DataTypes), SOFA_TEMPLATE(core::behavior::Mass, DataTypes))
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::VecDeriv VecDeriv;
    typedef Data<VecCoord> DataVecCoord;
    typedef Data<VecDeriv> DataVecDeriv;
    using Inherit1::addDForce;
    using Inherit1::addForce;
    using Inherit1::getPotentialEnergy;

    UniformMass();

    /// The mass of one degree of freedom (totalMass / size when totalMass is positive).
    SReal getVertexMass() const;

    void addMDx(VecDeriv& res, const VecDeriv& dx, SReal factor) const override;
    SReal getKineticEnergy(const VecDeriv& v) const override;
    void addForce(const core::MechanicalParams* mparams, DataVecDeriv& f, const DataVecCoord& x,
                  const DataVecDeriv& v) override;
    void addDForce(const core::MechanicalParams*, DataVecDeriv&, const DataVecDeriv&) override {}
    SReal getPotentialEnergy(const core::MechanicalParams* mparams, const DataVecCoord& x) const override;

    Data<SReal> d_vertexMass;
    Data<SReal> d_totalMass;
};

extern template class UniformMass<defaulttype::Vec3dTypes>;

} // namespace mass
} // namespace component
} // namespace sofa
