#pragma once

#include "sofa/config.h"
#include "sofa/core/ExecParams.h"

namespace sofa {
namespace core {

/// Factors of a mechanical operation: mass, damping and stiffness factors, time step.
class MechanicalParams : public ExecParams
{
public:
    static const MechanicalParams* defaultInstance()
    {
        static const MechanicalParams p;
        return &p;
    }

    SReal dt() const { return m_dt; }
    SReal mFactor() const { return m_mFactor; }
    SReal bFactor() const { return m_bFactor; }
    SReal kFactor() const { return m_kFactor; }
    /// Stiffness factor plus Rayleigh stiffness times the damping factor.
    SReal kFactorIncludingRayleighDamping(SReal rayleighStiffness) const
    {
        return m_kFactor + rayleighStiffness * m_bFactor;
    }

    MechanicalParams& setDt(SReal v)
    {
        m_dt = v;
        return *this;
    }
    MechanicalParams& setMFactor(SReal v)
    {
        m_mFactor = v;
        return *this;
    }
    MechanicalParams& setBFactor(SReal v)
    {
        m_bFactor = v;
        return *this;
    }
    MechanicalParams& setKFactor(SReal v)
    {
        m_kFactor = v;
        return *this;
    }

private:
    SReal m_dt = 0.01;
    SReal m_mFactor = 0;
    SReal m_bFactor = 0;
    SReal m_kFactor = 1;
};

} // namespace core
} // namespace sofa
