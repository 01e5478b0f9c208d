#pragma once

#include <string>
#include <vector>

namespace morva {
namespace units {

// Physical units of the body-model data. The numeric values are stored in files and passed
// from scripts, so they never change.
enum class Length : int { m = 0, dm = 1, cm = 2, mm = 3 };
enum class Mass : int { g = 0, kg = 1, lb = 2 };
enum class Age : int { year = 0, month = 1, day = 2 };

// Factor and name of every unit of one kind. The factor is the size of the unit in the kind's
// base unit (metre, kilogram, year), so a value in unit a becomes a value in unit b when
// multiplied by getValueAt(a) / getValueAt(b).
template <class Unit>
struct UnitTraits
{
    static double getValueAt(Unit unit);
    static std::string unitToStr(Unit unit);
    // Throws std::invalid_argument for a name that is not a unit of this kind.
    static Unit strToUnit(const std::string& name);
    static const std::vector<Unit>& all();
};

// Converts `value` from unit `from` to unit `to`.
template <class Unit>
double convert(double value, Unit from, Unit to)
{
    return value * UnitTraits<Unit>::getValueAt(from) / UnitTraits<Unit>::getValueAt(to);
}

extern template struct UnitTraits<Length>;
extern template struct UnitTraits<Mass>;
extern template struct UnitTraits<Age>;

} // namespace units
} // namespace morva
