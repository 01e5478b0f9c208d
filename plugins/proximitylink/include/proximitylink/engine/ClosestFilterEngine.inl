#pragma once

#include "proximitylink/engine/ClosestFilterEngine.h"
#include "proximitylink/engine/ClosestPairCandidates.h"
#include "sofa/helper/accessor.h"

#include <algorithm>

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
ClosestFilterEngine<DataTypes>::ClosestFilterEngine()
    : d_input(initData(&d_input, "input", "closest primitives with weights, normal, distance")),
      d_output(initData(&d_output, "output", "list of kept indices"))
{
    addAlias(&d_input, "closests");
}

template <class DataTypes>
void ClosestFilterEngine<DataTypes>::moveFieldsLast(std::initializer_list<core::objectmodel::BaseData*> fields)
{
    for (core::objectmodel::BaseData* d : fields) {
        const std::string name = d->getName();
        removeData(d);
        addData(d, name);
    }
}

template <class DataTypes>
void ClosestFilterEngine<DataTypes>::init()
{
    addInput(&d_input);
    addFilterInputs();
    addOutput(&d_output);
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void ClosestFilterEngine<DataTypes>::reinit()
{
    core::objectmodel::BaseObject::reinit();
    d_output.setDirtyValue();
}

template <class DataTypes>
ClosestPairFilterEngine<DataTypes>::ClosestPairFilterEngine()
    : d_indexPairs(this->initData(&d_indexPairs, "indexPairs",
                                  "input list of closest point pairs (parent1 index, parent2 index)")),
      d_validPairs(this->initData(&d_validPairs, "validPairs", "Set of valid index pairs"))
{
    this->moveFieldsLast({&this->d_output});
}

template <class DataTypes>
void ClosestPairFilterEngine<DataTypes>::addFilterInputs()
{
    this->addInput(&d_indexPairs);
    this->addInput(&d_validPairs);
}

template <class DataTypes>
std::vector<std::size_t> ClosestPairFilterEngine<DataTypes>::takeCandidates()
{
    this->updateAllInputsIfDirty();
    const std::size_t records = this->d_input.getValue().size();
    std::vector<std::size_t> candidates = closestPairCandidates(d_validPairs, d_indexPairs.getValue().size());
    this->cleanDirty();
    candidates.erase(
        std::remove_if(candidates.begin(), candidates.end(), [records](std::size_t k) { return k >= records; }),
        candidates.end());
    return candidates;
}

template <class DataTypes, class Keep>
void ClosestSignFilterEngine<DataTypes, Keep>::update()
{
    const std::vector<std::size_t> candidates = this->takeCandidates();
    const auto& input = this->d_input.getValue();
    const Keep keep;
    helper::WriteOnlyAccessor<Data<IndexList>> output(this->d_output);
    output.clear();
    for (std::size_t k : candidates)
        if (keep(input[k].dist))
            output.push_back(k);
}

} // namespace engine
} // namespace component
} // namespace sofa
