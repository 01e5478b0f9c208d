/*
 * Checks the unit enums, the arithmetic of convert and the name lookup of UnitTraits, including
 * the input that has to be refused.
 */
#include "units/Units.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace morva::units;

// Pins the numbers behind the enumerators, so a reordering that shifts one of them fails here.
TEST(Units, StoredValuesAreStable)
{
    EXPECT_EQ(static_cast<int>(Length::m), 0);
    EXPECT_EQ(static_cast<int>(Length::dm), 1);
    EXPECT_EQ(static_cast<int>(Length::cm), 2);
    EXPECT_EQ(static_cast<int>(Length::mm), 3);
    EXPECT_EQ(static_cast<int>(Mass::kg), 1);
    EXPECT_EQ(static_cast<int>(Age::year), 0);
}

struct ConversionCase
{
    double value;
    double expected;
    double (*convert)(double);
};

TEST(Units, ConversionMultipliesByFactorRatio)
{
    // Each expected value is the input times the ratio of the two unit factors: 730.5 days at
    // 365.25 days a year give 2 years.
    const ConversionCase cases[] = {
        {1.0, 1000.0, [](double v) { return convert(v, Length::m, Length::mm); }},
        {250.0, 0.25, [](double v) { return convert(v, Length::mm, Length::m); }},
        {3.0, 30.0, [](double v) { return convert(v, Length::dm, Length::cm); }},
        {2.0, 2000.0, [](double v) { return convert(v, Mass::kg, Mass::g); }},
        {1.0, 0.45359237, [](double v) { return convert(v, Mass::lb, Mass::kg); }},
        {2.0, 24.0, [](double v) { return convert(v, Age::year, Age::month); }},
        {730.5, 2.0, [](double v) { return convert(v, Age::day, Age::year); }},
        {7.5, 7.5, [](double v) { return convert(v, Length::cm, Length::cm); }},
    };
    // The tolerance is relative above 1 and absolute below it: 1e-9 for 1000, 1e-12 for 0.25.
    for (const auto& c : cases)
        EXPECT_NEAR(c.convert(c.value), c.expected, 1e-12 * std::max(1.0, c.expected));
}

TEST(Units, NamesRoundTripAndUnknownNamesAreRefused)
{
    for (Length u : UnitTraits<Length>::all())
        EXPECT_EQ(UnitTraits<Length>::strToUnit(UnitTraits<Length>::unitToStr(u)), u);
    for (Mass u : UnitTraits<Mass>::all())
        EXPECT_EQ(UnitTraits<Mass>::strToUnit(UnitTraits<Mass>::unitToStr(u)), u);
    for (Age u : UnitTraits<Age>::all())
        EXPECT_EQ(UnitTraits<Age>::strToUnit(UnitTraits<Age>::unitToStr(u)), u);
    EXPECT_EQ(UnitTraits<Length>::unitToStr(Length::mm), "mm");
    EXPECT_THROW(UnitTraits<Length>::strToUnit("inch"), std::invalid_argument);
    // The cast makes a Length that matches no unit; the lookup must throw for it rather than
    // return something.
    EXPECT_THROW(UnitTraits<Length>::getValueAt(static_cast<Length>(7)), std::invalid_argument);
}
