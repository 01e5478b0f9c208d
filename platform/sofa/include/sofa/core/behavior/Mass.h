#pragma once

#include "sofa/core/behavior/ForceField.h"

namespace sofa {
namespace core {
namespace behavior {

/// A mass is a force field (its weight) that also gives the product of the mass matrix with a
/// vector, which implicit integrators need.
template <class TDataTypes>
class Mass : public ForceField<TDataTypes>
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE(Mass, TDataTypes), SOFA_TEMPLATE(ForceField, TDataTypes))
    typedef typename TDataTypes::VecDeriv VecDeriv;

    /// res += factor * M * dx.
    virtual void addMDx(VecDeriv& res, const VecDeriv& dx, SReal factor) const = 0;
    /// Kinetic energy of the velocities v.
    virtual SReal getKineticEnergy(const VecDeriv& v) const = 0;
};

} // namespace behavior
} // namespace core
} // namespace sofa
