#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "korpo/Types.h"

namespace morva {
namespace korpo {

// Position of every id in a list of ids, for loops that look up a million of them: a table over
// the ids' range when they are dense enough (one load a lookup, no allocation per id), otherwise
// the ids sorted with their positions (a bisection). An id listed twice has its last position.
class IdPositions
{
public:
    static constexpr std::int64_t npos = -1;

    IdPositions() = default;
    // The ids id(0), ..., id(count - 1).
    template <class IdOf>
    IdPositions(std::size_t count, const IdOf& id)
    {
        if (count == 0)
            return;
        Id low = id(0), high = id(0);
        for (std::size_t i = 1; i < count; ++i) {
            low = std::min(low, id(i));
            high = std::max(high, id(i));
        }
        const std::size_t range = std::size_t(high - low) + 1;
        if (range <= 4 * count && count < std::size_t(std::numeric_limits<std::int32_t>::max())) {
            m_first = low;
            m_table.assign(range, -1);
            for (std::size_t i = 0; i < count; ++i)
                m_table[id(i) - low] = std::int32_t(i);
            return;
        }
        m_sorted.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            m_sorted.emplace_back(id(i), std::int64_t(i));
        // by id, the last position of an id first: that one is found
        std::sort(m_sorted.begin(), m_sorted.end(), [](const auto& a, const auto& b) {
            return a.first < b.first || (a.first == b.first && a.second > b.second);
        });
    }

    bool empty() const { return m_table.empty() && m_sorted.empty(); }

    // The position of `id`, npos when it is not listed.
    std::int64_t find(Id id) const
    {
        if (!m_table.empty())
            return id >= m_first && std::size_t(id - m_first) < m_table.size() ? m_table[id - m_first] : npos;
        const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), id,
                                         [](const std::pair<Id, std::int64_t>& e, Id v) { return e.first < v; });
        return it != m_sorted.end() && it->first == id ? it->second : npos;
    }

private:
    Id m_first = 0;
    std::vector<std::int32_t> m_table;                 // dense ids: position, or -1
    std::vector<std::pair<Id, std::int64_t>> m_sorted; // sparse ids
};

} // namespace korpo
} // namespace morva
