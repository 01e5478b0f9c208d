#pragma once

#include "proximitylink/engine/ClosestKeepNSmallestEngine.h"
#include "proximitylink/engine/ClosestPairCandidates.h"
#include "sofa/helper/accessor.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
ClosestKeepNSmallestEngine<DataTypes>::ClosestKeepNSmallestEngine()
    : d_input(initData(&d_input, "input", "closest primitives with weights, normal, distance"))
    , d_keepNSmallest(initData(&d_keepNSmallest, 0u, "keepNSmallest", "Keep only the N smallest outputs (all if =0)"))
    , d_bilateral(initData(&d_bilateral, true, "bilateral", "if true, absolute ouput values are used when keeping the N smallest ones"))
    , d_indexPairs(initData(&d_indexPairs, "indexPairs", "input list of closest point pairs (parent1 index, parent2 index)"))
    , d_validPairs(initData(&d_validPairs, "validPairs", "Set of valid index pairs"))
    , d_output(initData(&d_output, "output", "list of kept indices"))
{
    addAlias(&d_input, "closests");
}

template <class DataTypes>
void ClosestKeepNSmallestEngine<DataTypes>::init()
{
    addInput(&d_input);
    addInput(&d_keepNSmallest);
    addInput(&d_bilateral);
    addInput(&d_indexPairs);
    addInput(&d_validPairs);
    addOutput(&d_output);
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void ClosestKeepNSmallestEngine<DataTypes>::reinit()
{
    core::objectmodel::BaseObject::reinit();
    d_output.setDirtyValue();
}

template <class DataTypes>
void ClosestKeepNSmallestEngine<DataTypes>::update()
{
    const VecClosest& input = d_input.getValue();
    const unsigned int keep = d_keepNSmallest.getValue();
    const bool bilateral = d_bilateral.getValue();
    const std::size_t pairCount = d_indexPairs.getValue().size();
    const std::vector<std::size_t> candidates = closestPairCandidates(d_validPairs, pairCount);
    cleanDirty();

    helper::WriteOnlyAccessor<Data<IndexList>> output(d_output);
    output.clear();

    // Ordered by key, then by pair index; equal entries are all kept. Candidates without a
    // record are skipped.
    std::multiset<std::pair<Real, std::uint32_t>> sorted;
    for (std::size_t k : candidates) {
        if (k >= input.size()) continue;
        const Real d = input[k].dist;
        sorted.emplace(bilateral ? std::abs(d) : d, std::uint32_t(k));
    }
    std::size_t kept = 0;
    for (const auto& e : sorted) {
        if (keep != 0 && kept == keep) break;
        output.push_back(e.second);
        ++kept;
    }
}

} // namespace engine
} // namespace component
} // namespace sofa
