#pragma once

#include "proximitylink/engine/ClosestRejectROIEngine.h"
#include "sofa/helper/accessor.h"

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
ClosestRejectROIEngine<DataTypes>::ClosestRejectROIEngine()
    : d_input(initData(&d_input, "input", "closest primitives with weights, normal, distance"))
    , d_rejectROI(initData(&d_rejectROI, "rejectROI", "list of indices from target (typically the boundary), that if selected, will cancel correspondences"))
    , d_output(initData(&d_output, "output", "list of kept indices"))
{
    addAlias(&d_input, "closests");
}

template <class DataTypes>
void ClosestRejectROIEngine<DataTypes>::init()
{
    addInput(&d_input);
    addInput(&d_rejectROI);
    trackData(d_rejectROI);
    addOutput(&d_output);
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void ClosestRejectROIEngine<DataTypes>::reinit()
{
    core::objectmodel::BaseObject::reinit();
    rebuildRejectROISet();
    d_output.setDirtyValue();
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
    if (rejectROISet.empty()) return false;
    const auto& w = c.indexWeights;
    if (w.size() == 1) return rejectROISet.count(w.begin()->first) != 0;
    if (w.size() == 2)
        return rejectROISet.count(w.begin()->first) != 0 && rejectROISet.count(std::next(w.begin())->first) != 0;
    return false;
}

template <class DataTypes>
void ClosestRejectROIEngine<DataTypes>::update()
{
    const VecClosest& input = d_input.getValue();
    if (m_dataTracker.isDirty(d_rejectROI)) rebuildRejectROISet();
    cleanDirty();

    helper::WriteOnlyAccessor<Data<IndexList>> output(d_output);
    output.clear();
    for (std::size_t i = 0; i < input.size(); ++i)
        if (!inRejectROI(input[i])) output.push_back(i);
}

} // namespace engine
} // namespace component
} // namespace sofa
