#pragma once

#include "korpo/AbstractTarget.h"

namespace morva {
namespace korpo {

// A target position of a landmark (axis 0..2 -> coordinate; an axis may be left free), with
// the kriging use of the point for the bones and for the skin.
class LandmarkTarget : public AbstractTarget
{
public:
    LandmarkTarget() = default;
    explicit LandmarkTarget(std::string name) : AbstractTarget(std::move(name)) {}
    std::string type() const override { return "Landmark"; }
    void convertToUnit(units::Length u) override;

    const TargetValueMap& value() const { return m_value; }
    TargetValueMap& value() { return m_value; }
    void setValue(const TargetValueMap& v) { m_value = v; }
    double getKrigingUseBone() const { return m_useBone; }
    double getKrigingUseSkin() const { return m_useSkin; }
    void setKrigingUseBone(double v) { m_useBone = v; }
    void setKrigingUseSkin(double v) { m_useSkin = v; }

    bool operator==(const LandmarkTarget& o) const
    {
        return m_name == o.m_name && m_unit == o.m_unit && m_value == o.m_value && m_useBone == o.m_useBone &&
               m_useSkin == o.m_useSkin;
    }

private:
    TargetValueMap m_value;
    double m_useBone = 1.0;
    double m_useSkin = 0.0;
};

} // namespace korpo
} // namespace morva
