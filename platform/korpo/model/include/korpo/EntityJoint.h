#pragma once

#include <array>

#include "korpo/BaseMetadata.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

// A mechanical joint between two entities, located by a frame of the finite-element model on
// each entity. `dof` marks the constrained degrees of freedom (tx, ty, tz, rx, ry, rz).
class EntityJoint : public BaseMetadata
{
public:
    enum ConstrainedDofType : int { HARD = 0, SOFT = 1 };

    EntityJoint() = default;
    explicit EntityJoint(std::string name) : BaseMetadata(std::move(name)) {}

    ConstrainedDofType constrainedDofType = HARD;
    Id entity1FrameId = 0;
    Id entity2FrameId = 0;
    std::array<bool, 6> dof{{true, true, true, false, false, false}};

    const std::string& getEntity1() const { return m_entity1; }
    const std::string& getEntity2() const { return m_entity2; }
    void setEntity1(const std::string& e) { m_entity1 = e; }
    void setEntity2(const std::string& e) { m_entity2 = e; }

    bool sameContent(const EntityJoint& o) const
    {
        return m_name == o.m_name && constrainedDofType == o.constrainedDofType && entity1FrameId == o.entity1FrameId &&
               entity2FrameId == o.entity2FrameId && dof == o.dof && m_entity1 == o.m_entity1 &&
               m_entity2 == o.m_entity2;
    }

private:
    std::string m_entity1, m_entity2;
};

} // namespace korpo
} // namespace morva
