/*
 * Stores named lists of numbers for one model parameter; asking for an unknown field gives an
 * empty vector, not an error.
 */
#include "korpo/FEModelParameter.h"

namespace morva {
namespace korpo {

FEModelParameter::FEModelParameter(Id id, std::string name) : m_id(id), m_name(std::move(name))
{
    seeId(id);
}

std::vector<double> FEModelParameter::get(const std::string& field) const
{
    auto it = m_fields.find(field);
    return it == m_fields.end() ? std::vector<double>() : it->second;
}

} // namespace korpo
} // namespace morva
