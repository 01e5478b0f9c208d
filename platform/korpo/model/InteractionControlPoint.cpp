/*
 * Converts control point roles to and from text, empties a point's association lists and compares
 * two points by content. The comparison covers the base class part, the role, the lists and the
 * global values.
 */
#include "korpo/InteractionControlPoint.h"

#include <cmath>

namespace morva {
namespace korpo {

std::string InteractionControlPoint::roleToStr(ControlPointRole r)
{
    switch (r) {
    case SOURCE:
        return "SOURCE";
    case TARGET:
        return "TARGET";
    default:
        return "NONE";
    }
}

// Matching is exact and case-sensitive; other text, including "source", gives NONE.
InteractionControlPoint::ControlPointRole InteractionControlPoint::strToRole(const std::string& s)
{
    if (s == "SOURCE")
        return SOURCE;
    if (s == "TARGET")
        return TARGET;
    return NONE;
}

void InteractionControlPoint::clear()
{
    GenericControlPoint::clear();
    m_assocBones.clear();
    m_assocSkin.clear();
    m_weights.clear();
}

namespace {
// NaN differs from itself under ==, so without this test a point with a NaN global value would
// differ from its own copy.
bool sameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}
} // namespace

bool InteractionControlPoint::sameContent(const InteractionControlPoint& o) const
{
    return GenericControlPoint::sameContent(o) && m_role == o.m_role && m_assocBones == o.m_assocBones &&
           m_assocSkin == o.m_assocSkin && m_weights == o.m_weights && sameValue(m_globalBones, o.m_globalBones) &&
           sameValue(m_globalSkin, o.m_globalSkin) && sameValue(m_globalWeight, o.m_globalWeight);
}

} // namespace korpo
} // namespace morva
