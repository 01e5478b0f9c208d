#pragma once

#include "korpo/AbstractTarget.h"

namespace morva {
namespace korpo {

// Target values of a joint's degrees of freedom (0..2 translations in the length unit, 3..5
// rotations in radians).
class JointTarget : public AbstractTarget
{
public:
    JointTarget() = default;
    JointTarget(std::string name, std::string joint) : AbstractTarget(std::move(name)), m_joint(std::move(joint)) {}
    std::string type() const override { return "Joint"; }
    void convertToUnit(units::Length u) override;

    const std::string& getJointName() const { return m_joint; }
    void setJointName(const std::string& j) { m_joint = j; }
    const TargetValueMap& getValue() const { return m_value; }
    TargetValueMap& getValue() { return m_value; }
    void setValue(const TargetValueMap& v) { m_value = v; }

    bool operator==(const JointTarget& o) const
    {
        return m_name == o.m_name && m_unit == o.m_unit && m_joint == o.m_joint && m_value == o.m_value;
    }

private:
    std::string m_joint;
    TargetValueMap m_value;
};

} // namespace korpo
} // namespace morva
