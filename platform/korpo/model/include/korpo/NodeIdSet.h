#pragma once

// Internal: the ids of a container of records (nodes, elements), for checking references
// quickly: a bit a possible id when the ids are dense, the sorted ids otherwise. Made on the
// threads for large containers (a pass over a million records' memory).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "korpo/Nodes.h"
#include "korpo/Parallel.h"

namespace morva {
namespace korpo {

class NodeIdSet
{
public:
    template <class Container>
    explicit NodeIdSet(const Container& nodes)
    {
        const std::size_t n = nodes.size();
        const Id maxId = n == 0 ? 0 : nodes.back()->getId();
        m_dense = std::size_t(maxId) <= 16 * n + 1024;
        const std::size_t grain = std::size_t(1) << 16;
        if (m_dense) {
            m_words.assign(std::size_t(maxId) / 64 + 1, 0);
            // pieces of ascending ids share a word at most at their ends: kept in a register
            // while the ids stay in it, then or-ed in atomically
            Parallel::each(n, grain, [&](std::size_t b, std::size_t e) {
                std::size_t word = m_words.size();
                std::uint64_t bits = 0;
                for (std::size_t i = b; i < e; ++i) {
                    const Id id = nodes[i]->getId();
                    if (id / 64 != word) {
                        flush(word, bits);
                        word = id / 64;
                        bits = 0;
                    }
                    bits |= std::uint64_t(1) << (id % 64);
                }
                flush(word, bits);
            });
        } else {
            m_sorted.resize(n);
            Parallel::each(n, grain, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) // containers are sorted by id
                    m_sorted[i] = nodes[i]->getId();
            });
        }
    }
    bool has(Id id) const
    {
        if (m_dense)
            return id / 64 < m_words.size() && (m_words[id / 64] >> (id % 64)) & 1;
        return std::binary_search(m_sorted.begin(), m_sorted.end(), id);
    }

private:
    void flush(std::size_t word, std::uint64_t bits)
    {
        if (word < m_words.size() && bits)
            __atomic_fetch_or(&m_words[word], bits, __ATOMIC_RELAXED);
    }

    bool m_dense = true;
    std::vector<std::uint64_t> m_words;
    VId m_sorted;
};

} // namespace korpo
} // namespace morva
