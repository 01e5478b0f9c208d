#ifndef MORVA_KORPO_NODEIDSET_H
#define MORVA_KORPO_NODEIDSET_H

// Internal: the node ids of a container, for checking element references quickly.

#include <unordered_set>
#include <vector>

#include "korpo/Nodes.h"

namespace morva {
namespace korpo {

class NodeIdSet {
public:
    explicit NodeIdSet(const Nodes& nodes)
    {
        const Id maxId = nodes.empty() ? 0 : nodes.back()->getId();
        m_dense = std::size_t(maxId) <= 16 * nodes.size() + 1024;
        if (m_dense) {
            m_bits.assign(std::size_t(maxId) + 1, false);
            for (const auto& n : nodes)
                m_bits[n->getId()] = true;
        } else {
            for (const auto& n : nodes)
                m_set.insert(n->getId());
        }
    }
    bool has(Id id) const { return m_dense ? (id < m_bits.size() && m_bits[id]) : m_set.count(id) != 0; }

private:
    bool m_dense = true;
    std::vector<bool> m_bits;
    std::unordered_set<Id> m_set;
};

} // namespace korpo
} // namespace morva

#endif
