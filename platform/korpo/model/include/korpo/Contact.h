#pragma once

#include "korpo/BaseMetadata.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

// A contact definition between two entities (or node/element groups).
class Contact : public BaseMetadata
{
public:
    Contact() = default;
    explicit Contact(std::string name) : BaseMetadata(std::move(name)) {}
    ContactType type = CONTACT_NOTYPE;
    std::string entity1, entity2;
    double thickness = 0.0;
    bool sameContent(const Contact& o) const
    {
        return m_name == o.m_name && type == o.type && entity1 == o.entity1 && entity2 == o.entity2 &&
               thickness == o.thickness;
    }
};

} // namespace korpo
} // namespace morva
