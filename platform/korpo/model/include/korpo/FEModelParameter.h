#pragma once

#include <map>
#include <string>
#include <vector>

#include "korpo/IdGenerator.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

// A finite-element parameter record (a material or section card of the deck): named fields,
// each a list of values, e.g. "thickness" -> {1.2, 1.2, 1.2, 1.2} or "density" -> {1.8e-6}.
class FEModelParameter : public IdGenerator<FEModelParameter>
{
public:
    FEModelParameter() : m_id(nextId()) {}
    explicit FEModelParameter(Id id, std::string name = std::string());

    Id getId() const { return m_id; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& n) { m_name = n; }

    // Values of the field; empty when the field is not set.
    std::vector<double> get(const std::string& field) const;
    void set(const std::string& field, const std::vector<double>& values) { m_fields[field] = values; }
    bool has(const std::string& field) const { return m_fields.count(field) != 0; }
    const std::map<std::string, std::vector<double>>& fields() const { return m_fields; }

    bool operator==(const FEModelParameter& o) const
    {
        return m_id == o.m_id && m_name == o.m_name && m_fields == o.m_fields;
    }

private:
    Id m_id;
    std::string m_name;
    std::map<std::string, std::vector<double>> m_fields;
};

} // namespace korpo
} // namespace morva
