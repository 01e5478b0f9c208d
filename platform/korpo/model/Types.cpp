/*
 * Describes the element types in one table of name, node count and dimension, and holds the name
 * lists for axes, contacts and quality metrics. The element functions index the table by enum
 * value, and the reverse lookup searches it by name.
 */
#include "korpo/Types.h"

namespace morva {
namespace korpo {

namespace {
struct TypeInfo
{
    const char* name;
    std::size_t nodes;
    int dim;
};
// Rows must follow the order of ElementType, with the UNDEFINED row at index ELT_UNDEFINED.
const TypeInfo typeInfo[] = {
    {"HEXA", 8, 3},       {"TETRA", 4, 3}, {"PENTA", 6, 3},     {"PYRA", 5, 3}, {"QUAD", 4, 2},
    {"QUAD_THICK", 4, 2}, {"TRI", 3, 2},   {"TRI_THICK", 3, 2}, {"BAR", 2, 1},  {"UNDEFINED", 0, 0},
};
} // namespace

std::size_t elementTypeNodeCount(ElementType type)
{
    // The range test keeps an integer cast to ElementType from reading outside the table.
    return (type >= 0 && type <= ELT_UNDEFINED) ? typeInfo[type].nodes : 0;
}

int elementTypeDimension(ElementType type)
{
    return (type >= 0 && type <= ELT_UNDEFINED) ? typeInfo[type].dim : 0;
}

const char* elementTypeName(ElementType type)
{
    return (type >= 0 && type <= ELT_UNDEFINED) ? typeInfo[type].name : "UNDEFINED";
}

// The match is case-sensitive. An unknown name and "UNDEFINED" both give ELT_UNDEFINED, so callers
// cannot tell them apart.
ElementType elementTypeFromName(const std::string& name)
{
    for (int t = 0; t < ELT_UNDEFINED; ++t)
        if (name == typeInfo[t].name)
            return ElementType(t);
    return ELT_UNDEFINED;
}

// The third axis name is "z": a table reading "x", "y", "y" would map two axes to one name.
const char* const AxisNames[3] = {"x", "y", "z"};
const std::map<std::string, int> AxisIndex = {{"x", 0}, {"X", 0}, {"y", 1}, {"Y", 1}, {"z", 2}, {"Z", 2}};
const char* const ContactTypeNames[3] = {"NOTYPE", "ATTACHED", "SLIDING"};
const std::vector<std::string> ElementQualityMetricNames = {
    "Aspect Frobenius", "Aspect Ratio",  "Condition",     "Distortion",   "Edge Ratio",
    "Jacobian",         "Maximum Angle", "Minimum Angle", "Radius Ratio", "Relative Size Squared",
    "Scaled Jacobian",  "Shape",         "Skew",          "Volume",
};

} // namespace korpo
} // namespace morva
