#pragma once

#include <map>
#include <string>

#include "units/Units.h"

namespace morva {
namespace korpo {

// A named target of a deformation. Length-valued targets carry their length unit.
class AbstractTarget
{
public:
    AbstractTarget() = default;
    explicit AbstractTarget(std::string name) : m_name(std::move(name)) {}
    virtual ~AbstractTarget() = default;

    const std::string& name() const { return m_name; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& n) { m_name = n; }
    // The kind of target as shown to users ("FixedBone", "Landmark", ...).
    virtual std::string type() const = 0;

    units::Length lengthUnit() const { return m_unit; }
    void setLengthUnit(units::Length u) { m_unit = u; }
    // Converts length values into `u` (nothing for targets without lengths).
    virtual void convertToUnit(units::Length u) { m_unit = u; }

protected:
    std::string m_name;
    units::Length m_unit = units::Length::mm;
};

// Values by index (an axis 0..2, or a degree of freedom 0..5: tx ty tz rx ry rz, rotations in
// radians).
using TargetValueMap = std::map<unsigned, double>;

} // namespace korpo
} // namespace morva
