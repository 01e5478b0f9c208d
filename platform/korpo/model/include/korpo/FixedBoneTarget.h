#pragma once

#include "korpo/AbstractTarget.h"

namespace morva {
namespace korpo {

// Holds a bone where it is during positioning.
class FixedBoneTarget : public AbstractTarget
{
public:
    FixedBoneTarget() = default;
    FixedBoneTarget(std::string name, std::string bone) : AbstractTarget(std::move(name)), bone(std::move(bone)) {}
    std::string type() const override { return "FixedBone"; }
    const std::string& getBone() const { return bone; }
    std::string bone;
    bool operator==(const FixedBoneTarget& o) const { return m_name == o.m_name && bone == o.bone; }
};

} // namespace korpo
} // namespace morva
