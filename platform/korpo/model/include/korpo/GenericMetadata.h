#pragma once

#include "korpo/ElementSetMetadata.h"

namespace morva {
namespace korpo {

// Any other named element set. A generic metadata whose name ends with
// domainDecompositionBoundary describes a ring of the skin that splits the model into domains.
class GenericMetadata : public ElementSetMetadata
{
public:
    static const std::string domainDecompositionBoundary;
    GenericMetadata() = default;
    explicit GenericMetadata(std::string name) : ElementSetMetadata(std::move(name)) {}

    // Extra node groups beside the element groups (rings are node lists).
    const VId& get_groupNode() const { return m_groupNodes; }
    void set_groupNode(const VId& g) { m_groupNodes = g; }
    // Nodes of the element groups and of the node groups, ascending and unique.
    VId getNodeIdVec(const FEModel& fem) const;

    bool sameContent(const GenericMetadata& o) const
    {
        return ElementSetMetadata::sameContent(o) && m_groupNodes == o.m_groupNodes;
    }

private:
    VId m_groupNodes;
};

} // namespace korpo
} // namespace morva
