#pragma once

#include "sofa/core/objectmodel/Data.h"

#include <cstddef>
#include <list>
#include <vector>

namespace sofa {
namespace component {
namespace engine {

/// The pair indices a consumer examines: the entries of "validPairs" in order when that Data is
/// set (given or linked, even empty), else every pair 0 .. pairCount - 1.
inline std::vector<std::size_t> closestPairCandidates(const Data<std::list<std::size_t>>& validPairs,
                                                      std::size_t pairCount)
{
    std::vector<std::size_t> candidates;
    if (validPairs.isSet()) {
        const auto& v = validPairs.getValue();
        candidates.assign(v.begin(), v.end());
    } else {
        candidates.reserve(pairCount);
        for (std::size_t k = 0; k < pairCount; ++k)
            candidates.push_back(k);
    }
    return candidates;
}

} // namespace engine
} // namespace component
} // namespace sofa
