#pragma once

#include "proximitylink/engine/ClosestKeepNSmallestEngine.h"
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
    : d_keepNSmallest(
          this->initData(&d_keepNSmallest, 0u, "keepNSmallest", "Keep only the N smallest outputs (all if =0)")),
      d_bilateral(this->initData(&d_bilateral, true, "bilateral",
                                 "if true, absolute ouput values are used when keeping the N smallest ones"))
{
    this->moveFieldsLast({&this->d_indexPairs, &this->d_validPairs, &this->d_output});
}

template <class DataTypes>
void ClosestKeepNSmallestEngine<DataTypes>::addFilterInputs()
{
    this->addInput(&d_keepNSmallest);
    this->addInput(&d_bilateral);
    Inherit1::addFilterInputs();
}

template <class DataTypes>
void ClosestKeepNSmallestEngine<DataTypes>::update()
{
    const std::vector<std::size_t> candidates = this->takeCandidates();
    const auto& input = this->d_input.getValue();
    const unsigned int keep = d_keepNSmallest.getValue();
    const bool bilateral = d_bilateral.getValue();

    // Ordered by key, then by pair index; equal entries are all kept.
    std::multiset<std::pair<Real, std::uint32_t>> sorted;
    for (std::size_t k : candidates) {
        const Real d = input[k].dist;
        sorted.emplace(bilateral ? std::abs(d) : d, std::uint32_t(k));
    }
    helper::WriteOnlyAccessor<Data<IndexList>> output(this->d_output);
    output.clear();
    std::size_t kept = 0;
    for (const auto& e : sorted) {
        if (keep != 0 && kept == keep)
            break;
        output.push_back(e.second);
        ++kept;
    }
}

} // namespace engine
} // namespace component
} // namespace sofa
