#pragma once

#include "proximitylink/engine/ClosestRejectROIEngine.h"
#include "sofa/helper/accessor.h"

#include <iterator>

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
ClosestRejectROIEngine<DataTypes>::ClosestRejectROIEngine()
    : d_rejectROI(this->initData(
          &d_rejectROI, "rejectROI",
          "list of indices from target (typically the boundary), that if selected, will cancel correspondences"))
{
    this->moveFieldsLast({&this->d_output});
}

template <class DataTypes>
void ClosestRejectROIEngine<DataTypes>::addFilterInputs()
{
    this->addInput(&d_rejectROI);
    this->trackData(d_rejectROI);
}

template <class DataTypes>
void ClosestRejectROIEngine<DataTypes>::reinit()
{
    Inherit1::reinit();
    rebuildRejectROISet();
}

template <class DataTypes>
void ClosestRejectROIEngine<DataTypes>::rebuildRejectROISet()
{
    const auto& roi = d_rejectROI.getValue();
    rejectROISet.clear();
    rejectROISet.insert(roi.begin(), roi.end());
}

template <class DataTypes>
bool ClosestRejectROIEngine<DataTypes>::inRejectROI(const Closest& c) const
{
    if (rejectROISet.empty())
        return false;
    const auto& w = c.indexWeights;
    if (w.size() == 1)
        return rejectROISet.count(w.begin()->first) != 0;
    if (w.size() == 2)
        return rejectROISet.count(w.begin()->first) != 0 && rejectROISet.count(std::next(w.begin())->first) != 0;
    return false;
}

template <class DataTypes>
void ClosestRejectROIEngine<DataTypes>::update()
{
    const auto& input = this->d_input.getValue();
    if (this->m_dataTracker.isDirty(d_rejectROI))
        rebuildRejectROISet();
    this->cleanDirty();

    helper::WriteOnlyAccessor<Data<IndexList>> output(this->d_output);
    output.clear();
    for (std::size_t i = 0; i < input.size(); ++i)
        if (!inRejectROI(input[i]))
            output.push_back(i);
}

} // namespace engine
} // namespace component
} // namespace sofa
