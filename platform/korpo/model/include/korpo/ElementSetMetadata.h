#pragma once

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "korpo/BaseMetadata.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

class FEModel;

// A named set of element groups of the three dimensions (entities and generic metadata), with
// its envelope: the outer faces of its solids plus its shells, each face a list of 3 or 4 node
// ids. The envelope is computed on demand and cached until the groups or the mesh change.
class ElementSetMetadata : public BaseMetadata
{
public:
    ElementSetMetadata() = default;
    explicit ElementSetMetadata(std::string name) : BaseMetadata(std::move(name)) {}
    ElementSetMetadata(const ElementSetMetadata& o);
    ElementSetMetadata& operator=(const ElementSetMetadata& o);

    const VId& get_groupElement1D() const { return m_groups1D; }
    const VId& get_groupElement2D() const { return m_groups2D; }
    const VId& get_groupElement3D() const { return m_groups3D; }
    void set_groupElement1D(const VId& g);
    void set_groupElement2D(const VId& g);
    void set_groupElement3D(const VId& g);
    void addGroupElement1D(Id g);
    void addGroupElement2D(Id g);
    void addGroupElement3D(Id g);

    // Element ids of all groups of a dimension, in group order (missing groups are skipped).
    VId getElements1D(const FEModel& fem) const;
    VId getElements2D(const FEModel& fem) const;
    VId getElements3D(const FEModel& fem) const;
    // Every node of the set's elements, ascending and unique.
    VId getNodeIdVec(const FEModel& fem) const;

    // Envelope faces (node ids) and the envelope's nodes in order of first use in the faces.
    const std::vector<VId>& getEnvelopElements(const FEModel& fem) const;
    const VId& getEnvelopNodes(const FEModel& fem) const;
    // Node id -> position in getEnvelopNodes.
    const std::unordered_map<Id, Id>& getEnvelopNodesToIndexMap(const FEModel& fem) const;
    // Computes the envelopes of several sets side by side (each is the one the set computes alone).
    static void prepareEnvelopes(const std::vector<const ElementSetMetadata*>& sets, const FEModel& fem);

    bool sameContent(const ElementSetMetadata& o) const
    {
        return m_name == o.m_name && m_groups1D == o.m_groups1D && m_groups2D == o.m_groups2D &&
               m_groups3D == o.m_groups3D;
    }

private:
    void invalidate();
    void computeEnvelope(const FEModel& fem) const;

    VId m_groups1D, m_groups2D, m_groups3D;

    struct Envelope
    {
        const FEModel* fem = nullptr;
        unsigned long revision = ~0ul;
        std::vector<VId> faces;
        VId nodes;
        std::unordered_map<Id, Id> index;
    };
    mutable Envelope m_env;
    mutable std::mutex m_envMutex;
};

} // namespace korpo
} // namespace morva
