/*
 * Looks up unit names and conversion factors in one constant table per kind of unit. An enum value
 * is a position in its table, so indexOf checks it before a lookup by value, strToUnit searches
 * the names for it, and all() lists the positions. The overloads of table() choose the table by
 * the type of a dummy argument.
 */
#include "units/Units.h"

#include <array>
#include <stdexcept>

namespace morva {
namespace units {

namespace {

template <class Unit, std::size_t N>
struct Table
{
    std::array<const char*, N> names;
    std::array<double, N> factors;
};

// Entries must stay in the order of the enum values. With lb at 0.45359237 and g at 0.001, 2 lb
// convert to 907.18474 g.
const Table<Length, 4> lengthTable{{"m", "dm", "cm", "mm"}, {1.0, 0.1, 0.01, 0.001}};
const Table<Mass, 3> massTable{{"g", "kg", "lb"}, {0.001, 1.0, 0.45359237}};
// A year of 365.25 days, a month its twelfth.
const Table<Age, 3> ageTable{{"year", "month", "day"}, {1.0, 1.0 / 12.0, 1.0 / 365.25}};

const Table<Length, 4>& table(Length)
{
    return lengthTable;
}
const Table<Mass, 3>& table(Mass)
{
    return massTable;
}
const Table<Age, 3>& table(Age)
{
    return ageTable;
}

template <class Unit>
std::size_t indexOf(Unit unit)
{
    const auto i = static_cast<std::size_t>(static_cast<int>(unit));
    // Values may arrive as plain integers from files or scripts, so both ends of the range are
    // checked.
    if (static_cast<int>(unit) < 0 || i >= table(Unit{}).names.size())
        throw std::invalid_argument("units: invalid unit value " + std::to_string(static_cast<int>(unit)));
    return i;
}

} // namespace

template <class Unit>
double UnitTraits<Unit>::getValueAt(Unit unit)
{
    return table(Unit{}).factors[indexOf(unit)];
}

template <class Unit>
std::string UnitTraits<Unit>::unitToStr(Unit unit)
{
    return table(Unit{}).names[indexOf(unit)];
}

template <class Unit>
Unit UnitTraits<Unit>::strToUnit(const std::string& name)
{
    const auto& names = table(Unit{}).names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (name == names[i])
            return static_cast<Unit>(i);
    throw std::invalid_argument("units: unknown unit \"" + name + "\"");
}

template <class Unit>
const std::vector<Unit>& UnitTraits<Unit>::all()
{
    static const std::vector<Unit> units = [] {
        std::vector<Unit> v;
        for (std::size_t i = 0; i < table(Unit{}).names.size(); ++i)
            v.push_back(static_cast<Unit>(i));
        return v;
    }();
    return units;
}

template struct UnitTraits<Length>;
template struct UnitTraits<Mass>;
template struct UnitTraits<Age>;

} // namespace units
} // namespace morva
