/*
 * Converts the values of deformation targets between units. Each conversion scales the stored
 * numbers from the current unit to the new one and then records the new unit; the factor depends
 * on the old unit, so that order matters.
 */
#include "korpo/AnthropometricDimensionTarget.h"
#include "korpo/ControlPoint.h"
#include "korpo/FrameToFrameTarget.h"
#include "korpo/JointTarget.h"
#include "korpo/LandmarkTarget.h"

namespace morva {
namespace korpo {

namespace {
// Returns the number by which a value in `from` is multiplied to express it in `to`: 1000 from
// metres to millimetres, so 0.25 becomes 250.
double lengthFactor(units::Length from, units::Length to)
{
    return units::UnitTraits<units::Length>::getValueAt(from) / units::UnitTraits<units::Length>::getValueAt(to);
}

// Translations (dof 0..2) are lengths; rotations are not.
void convertDofs(TargetValueMap& values, double f)
{
    for (auto& v : values)
        if (v.first < 3)
            v.second *= f;
}
} // namespace

void LandmarkTarget::convertToUnit(units::Length u)
{
    const double f = lengthFactor(m_unit, u);
    for (auto& v : m_value)
        v.second *= f;
    m_unit = u;
}

// From millimetres to centimetres, 20 at dof 1 becomes 2, while 0.5 rad at dof 4 stays.
void JointTarget::convertToUnit(units::Length u)
{
    convertDofs(m_value, lengthFactor(m_unit, u));
    m_unit = u;
}

void FrameToFrameTarget::convertToUnit(units::Length u)
{
    convertDofs(m_value, lengthFactor(m_unit, u));
    m_unit = u;
}

void ControlPoint::convertToUnit(units::Length u)
{
    const double f = lengthFactor(m_unit, u);
    for (auto& p : m_value)
        p *= f;
    m_unit = u;
}

// Only the absolute value carries a unit; the relative value is a ratio.
void AnthropometricDimensionTarget::convertToUnit(units::Length u)
{
    // -1 marks a value not given and must not be scaled, or it would turn into -0.001 and pass for
    // a real one.
    if (kind == LENGTH && m_absolute != -1.0)
        m_absolute *= lengthFactor(m_unit, u);
    m_unit = u;
}

// On a length or age target only the recorded mass unit changes.
void AnthropometricDimensionTarget::convertToUnit(units::Mass u)
{
    if (kind == MASS && m_absolute != -1.0)
        m_absolute = units::convert(m_absolute, massUnit, u);
    massUnit = u;
}

void AnthropometricDimensionTarget::convertToUnit(units::Age u)
{
    if (kind == AGE && m_absolute != -1.0)
        m_absolute = units::convert(m_absolute, ageUnit, u);
    ageUnit = u;
}

std::string AnthropometricDimensionTarget::unitName() const
{
    switch (kind) {
    case MASS:
        return units::UnitTraits<units::Mass>::unitToStr(massUnit);
    case AGE:
        return units::UnitTraits<units::Age>::unitToStr(ageUnit);
    default:
        return units::UnitTraits<units::Length>::unitToStr(m_unit);
    }
}

} // namespace korpo
} // namespace morva
