#ifndef MORVA_KORPO_NODEIDSET_H
#define MORVA_KORPO_NODEIDSET_H

// Internal: the ids of a container of records (nodes, elements), for checking references
// quickly: a bit a possible id when the ids are dense, the sorted ids otherwise.

#include <algorithm>
#include <vector>

#include "korpo/Nodes.h"

namespace morva {
namespace korpo {

class NodeIdSet {
public:
    template <class Container>
    explicit NodeIdSet(const Container& nodes)
    {
        const Id maxId = nodes.empty() ? 0 : nodes.back()->getId();
        m_dense = std::size_t(maxId) <= 16 * nodes.size() + 1024;
        if (m_dense) {
            m_bits.assign(std::size_t(maxId) + 1, false);
            for (const auto& n : nodes)
                m_bits[n->getId()] = true;
        } else {
            m_sorted.reserve(nodes.size());
            for (const auto& n : nodes) // containers are sorted by id
                m_sorted.push_back(n->getId());
        }
    }
    bool has(Id id) const
    {
        return m_dense ? (id < m_bits.size() && m_bits[id]) : std::binary_search(m_sorted.begin(), m_sorted.end(), id);
    }

private:
    bool m_dense = true;
    std::vector<bool> m_bits;
    VId m_sorted;
};

} // namespace korpo
} // namespace morva

#endif
