/*
 * Gives typed access to the vectors of a state through two virtual `write` overloads that a
 * concrete state implements. The rest builds on them: `read` forwards to `write`, and the
 * accessors wrap what `read` returns for one fixed id.
 */
#pragma once

#include "sofa/core/behavior/BaseMechanicalState.h"
#include "sofa/helper/accessor.h"

namespace sofa {
namespace core {

/// Names of the vectors of a state.
enum class VecCoordId { position, restPosition };
// A separate type from VecCoordId, so the id alone picks the overload: `force` yields a
// Data<VecDeriv>, `position` a Data<VecCoord>.
enum class VecDerivId { velocity, force, dx };

namespace behavior {

/// Degrees of freedom of a data type: positions, rest positions, velocities, forces and
/// displacements, each a Data.
template <class TDataTypes>
class MechanicalState : public BaseMechanicalState
{
public:
    SOFA_ABSTRACT_CLASS(SOFA_TEMPLATE(MechanicalState, TDataTypes), BaseMechanicalState)
    typedef TDataTypes DataTypes;
    typedef typename DataTypes::Coord Coord;
    typedef typename DataTypes::Deriv Deriv;
    typedef typename DataTypes::Real Real;
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::VecDeriv VecDeriv;

    // ForceField dereferences the result unchecked, so overrides must not return null for the ids
    // it uses.
    virtual Data<VecCoord>* write(VecCoordId id) = 0;
    virtual Data<VecDeriv>* write(VecDerivId id) = 0;
    // The cast lets a const state reach the virtual `write`, so side effects of an override also
    // happen on plain reads.
    const Data<VecCoord>* read(VecCoordId id) const { return const_cast<MechanicalState*>(this)->write(id); }
    const Data<VecDeriv>* read(VecDerivId id) const { return const_cast<MechanicalState*>(this)->write(id); }

    helper::ReadAccessor<Data<VecCoord>> readPositions() const
    {
        return helper::ReadAccessor<Data<VecCoord>>(read(VecCoordId::position));
    }
    helper::ReadAccessor<Data<VecCoord>> readRestPositions() const
    {
        return helper::ReadAccessor<Data<VecCoord>>(read(VecCoordId::restPosition));
    }
    helper::ReadAccessor<Data<VecDeriv>> readVelocities() const
    {
        return helper::ReadAccessor<Data<VecDeriv>>(read(VecDerivId::velocity));
    }
    // ForceField's addForce and addDForce both target this vector, so it may hold df terms as
    // well.
    helper::ReadAccessor<Data<VecDeriv>> readForces() const
    {
        return helper::ReadAccessor<Data<VecDeriv>>(read(VecDerivId::force));
    }
};

} // namespace behavior
} // namespace core
} // namespace sofa
