#pragma once

#include "korpo/BaseMetadata.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

// A description of scalable finite-element parameters: the field `source` of every parameter
// listed in `parameterIds` (see the scaling-parameter targets).
class KorpoParameter : public BaseMetadata
{
public:
    KorpoParameter() = default;
    explicit KorpoParameter(std::string name) : BaseMetadata(std::move(name)) {}
    const std::string& source() const { return m_source; }
    void setSource(const std::string& s) { m_source = s; }
    const VId& parameterIds() const { return m_ids; }
    void setParameterIds(const VId& ids) { m_ids = ids; }
    bool sameContent(const KorpoParameter& o) const
    {
        return m_name == o.m_name && m_source == o.m_source && m_ids == o.m_ids;
    }

private:
    std::string m_source;
    VId m_ids;
};

} // namespace korpo
} // namespace morva
