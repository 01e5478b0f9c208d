#pragma once

#include "proximitylink/ClosestStruct.h"
#include "proximitylink/engine/ClosestPairCandidates.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace sofa {
namespace component {
namespace mapping {

/// One output of a closest-pair mapping: the pair position g and its query point h.
struct SelectedPair
{
    std::size_t pair;
    std::size_t point;
};

/// The pairs a mapping maps, in order ("validPairs" when set, else every pair), without those that
/// name no pair, no record, no query point below `points` or a mesh vertex at or beyond `vertices`;
/// `skipped` counts the latter.
template <class VecClosest>
std::vector<SelectedPair> selectClosestPairs(const Data<IndexList>& validPairs, const VecIndexPair& pairs,
                                             const VecClosest& closests, std::size_t points, std::size_t vertices,
                                             std::size_t& skipped)
{
    std::vector<SelectedPair> selected;
    skipped = 0;
    for (std::size_t g : engine::closestPairCandidates(validPairs, pairs.size())) {
        bool ok = g < pairs.size() && g < closests.size() && pairs[g][0] >= 0 && std::size_t(pairs[g][0]) < points;
        if (ok)
            for (const auto& iw : closests[g].indexWeights)
                if (iw.first >= vertices)
                    ok = false;
        if (ok)
            selected.push_back({g, std::size_t(pairs[g][0])});
        else
            ++skipped;
    }
    return selected;
}

constexpr std::size_t kUncheckedVertices = std::numeric_limits<std::size_t>::max();

} // namespace mapping
} // namespace component
} // namespace sofa
