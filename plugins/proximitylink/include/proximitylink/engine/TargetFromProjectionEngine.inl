#pragma once

#include "proximitylink/engine/ClosestPairCandidates.h"
#include "proximitylink/engine/TargetFromProjectionEngine.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/helper/accessor.h"

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
TargetFromProjectionEngine<DataTypes>::TargetFromProjectionEngine()
    : d_position(initData(&d_position, "position", "source position to project")),
      d_targets(initData(&d_targets, "targets", "computed targets")),
      d_indexPairs(
          initData(&d_indexPairs, "indexPairs", "input list of closest point pairs (source index, target index)")),
      d_validPairs(initData(&d_validPairs, "validPairs", "optional set of valid index pairs")),
      d_closests(initData(&d_closests, "closests", "closest primitives with weights, normal, distance")),
      d_indices(initData(&d_indices, "indices", "indices of valid targets"))
{
    addAlias(&d_position, "source");
    addAlias(&d_targets, "target");
}

template <class DataTypes>
void TargetFromProjectionEngine<DataTypes>::init()
{
    addInput(&d_position);
    addInput(&d_indexPairs);
    addInput(&d_validPairs);
    addInput(&d_closests);
    addOutput(&d_targets);
    addOutput(&d_indices);
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void TargetFromProjectionEngine<DataTypes>::reinit()
{
    core::objectmodel::BaseObject::reinit();
    update();
}

template <class DataTypes>
void TargetFromProjectionEngine<DataTypes>::update()
{
    helper::ScopedAdvancedTimer timer("TargetFromProjectionEngine");
    updateAllInputsIfDirty();
    cleanDirty();

    const VecCoord& position = d_position.getValue();
    const VecIndexPair& pairs = d_indexPairs.getValue();
    const VecClosest& closests = d_closests.getValue();
    const std::size_t n = position.size();

    helper::WriteOnlyAccessor<Data<VecCoord>> targets(d_targets);
    helper::WriteOnlyAccessor<Data<helper::vector<unsigned int>>> indices(d_indices);
    targets.wref().assign(n, Coord());
    indices.clear();
    std::vector<unsigned int> count(n, 0);

    // Pairs that name no record or no position are skipped.
    for (std::size_t k : closestPairCandidates(d_validPairs, pairs.size())) {
        if (k >= pairs.size() || k >= closests.size())
            continue;
        const int s = pairs[k][0];
        if (s < 0 || std::size_t(s) >= n)
            continue;
        targets[s] -= closests[k].u * closests[k].dist;
        ++count[s];
    }
    for (std::size_t s = 0; s < n; ++s) {
        if (count[s] > 0) {
            targets[s] /= Real(count[s]);
            indices.push_back(unsigned(s));
        }
        targets[s] += position[s];
    }
}

} // namespace engine
} // namespace component
} // namespace sofa
