#pragma once

#include "korpo/AbstractTarget.h"

namespace morva {
namespace korpo {

// Target of a body dimension: an absolute value and/or a value relative to the current one
// (a ratio); -1 means not given. A dimension is a length, a mass or an age; its unit says
// which (lengthUnit for lengths).
class AnthropometricDimensionTarget : public AbstractTarget
{
public:
    enum Kind : int { LENGTH = 0, MASS = 1, AGE = 2 };

    AnthropometricDimensionTarget() = default;
    explicit AnthropometricDimensionTarget(std::string name) : AbstractTarget(std::move(name)) {}
    std::string type() const override { return "AnthropometricDimension"; }
    void convertToUnit(units::Length u) override;
    void convertToUnit(units::Mass u);
    void convertToUnit(units::Age u);

    Kind kind = LENGTH;
    units::Mass massUnit = units::Mass::kg;
    units::Age ageUnit = units::Age::year;

    double getAbsoluteValue() const { return m_absolute; }
    double getRelativeValue() const { return m_relative; }
    void setAbsoluteValue(double v) { m_absolute = v; }
    void setRelativeValue(double v) { m_relative = v; }
    // The unit name of the absolute value ("mm", "kg", "year"...).
    std::string unitName() const;

    bool operator==(const AnthropometricDimensionTarget& o) const
    {
        return m_name == o.m_name && kind == o.kind && unitName() == o.unitName() && m_absolute == o.m_absolute &&
               m_relative == o.m_relative;
    }

private:
    double m_absolute = -1.0;
    double m_relative = -1.0;
};

} // namespace korpo
} // namespace morva
