#pragma once

#include "korpo/BaseMetadata.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

// An anatomical joint of the ontology's vocabulary, tied to the mechanical joint that models it.
class AnatomicalJoint : public BaseMetadata
{
public:
    AnatomicalJoint() = default;
    explicit AnatomicalJoint(std::string name) : BaseMetadata(std::move(name)) {}
    std::string entityJoint;
    bool sameContent(const AnatomicalJoint& o) const { return m_name == o.m_name && entityJoint == o.entityJoint; }
};

} // namespace korpo
} // namespace morva
