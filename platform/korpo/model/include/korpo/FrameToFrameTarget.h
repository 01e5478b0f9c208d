#pragma once

#include "korpo/AbstractTarget.h"

namespace morva {
namespace korpo {

// Target placement of one frame relative to another (degrees of freedom as for joints).
class FrameToFrameTarget : public AbstractTarget
{
public:
    FrameToFrameTarget() = default;
    explicit FrameToFrameTarget(std::string name) : AbstractTarget(std::move(name)) {}
    std::string type() const override { return "FrameToFrame"; }
    void convertToUnit(units::Length u) override;

    std::string frameSource;
    std::string frameTarget;
    const TargetValueMap& getValue() const { return m_value; }
    TargetValueMap& getValue() { return m_value; }
    void setValue(const TargetValueMap& v) { m_value = v; }

    bool operator==(const FrameToFrameTarget& o) const
    {
        return m_name == o.m_name && m_unit == o.m_unit && frameSource == o.frameSource &&
               frameTarget == o.frameTarget && m_value == o.m_value;
    }

private:
    TargetValueMap m_value;
};

} // namespace korpo
} // namespace morva
