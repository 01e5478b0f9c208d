#pragma once

#include "proximitylink/engine/ClosestKeepPositiveEngine.h"
#include "proximitylink/engine/ClosestPairCandidates.h"
#include "sofa/helper/accessor.h"

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
ClosestKeepPositiveEngine<DataTypes>::ClosestKeepPositiveEngine()
    : d_input(initData(&d_input, "input", "closest primitives with weights, normal, distance"))
    , d_indexPairs(initData(&d_indexPairs, "indexPairs", "input list of closest point pairs (parent1 index, parent2 index)"))
    , d_validPairs(initData(&d_validPairs, "validPairs", "Set of valid index pairs"))
    , d_output(initData(&d_output, "output", "list of kept indices"))
{
    addAlias(&d_input, "closests");
}

template <class DataTypes>
void ClosestKeepPositiveEngine<DataTypes>::init()
{
    addInput(&d_input);
    addInput(&d_indexPairs);
    addInput(&d_validPairs);
    addOutput(&d_output);
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void ClosestKeepPositiveEngine<DataTypes>::reinit()
{
    core::objectmodel::BaseObject::reinit();
    d_output.setDirtyValue();
}

template <class DataTypes>
void ClosestKeepPositiveEngine<DataTypes>::update()
{
    const VecClosest& input = d_input.getValue();
    const std::vector<std::size_t> candidates = closestPairCandidates(d_validPairs, d_indexPairs.getValue().size());
    cleanDirty();

    helper::WriteOnlyAccessor<Data<IndexList>> output(d_output);
    output.clear();
    for (std::size_t k : candidates)
        if (k < input.size() && input[k].dist >= 0) output.push_back(k);
}

} // namespace engine
} // namespace component
} // namespace sofa
