#pragma once

#include "proximitylink/engine/TargetInterpolationEngine.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/helper/accessor.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
TargetInterpolationEngine<DataTypes>::TargetInterpolationEngine()
    : d_targets1(initData(&d_targets1, "targets1", "input target1")),
      d_targets2(initData(&d_targets2, "targets2", "input target2")),
      d_indices1(initData(&d_indices1, "indices1", "optional list of valid targets1")),
      d_indices2(initData(&d_indices2, "indices2", "optional list of valid targets2")),
      d_targets(initData(&d_targets, "targets", "computed targets")),
      d_indices(initData(&d_indices, "indices", "list of valid targets")),
      d_weight(initData(&d_weight, Real(1.0), "weight", "weight of target1 wrt. target2"))
{
    addAlias(&d_targets1, "target1");
    addAlias(&d_targets2, "target2");
    addAlias(&d_targets, "target");
}

template <class DataTypes>
void TargetInterpolationEngine<DataTypes>::init()
{
    addInput(&d_targets1);
    addInput(&d_targets2);
    addInput(&d_indices1);
    addInput(&d_indices2);
    addInput(&d_weight);
    addOutput(&d_targets);
    addOutput(&d_indices);
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void TargetInterpolationEngine<DataTypes>::reinit()
{
    core::objectmodel::BaseObject::reinit();
    update();
}

template <class DataTypes>
void TargetInterpolationEngine<DataTypes>::update()
{
    helper::ScopedAdvancedTimer timer("TargetInterpolationEngine");

    Real w = d_weight.getValue();
    w = std::isnan(w) ? Real(1) : std::clamp(w, Real(0), Real(1));
    // Only the lists that the weight uses are brought up to date.
    static const VecCoord noTargets;
    static const VecIndex noIndices;
    const VecCoord& t1 = w > 0 ? d_targets1.getValue() : noTargets;
    const VecCoord& t2 = w < 1 ? d_targets2.getValue() : noTargets;
    const bool use1 = w > 0 && d_indices1.isSet();
    const bool use2 = w < 1 && d_indices2.isSet();
    const VecIndex& i1 = use1 ? d_indices1.getValue() : noIndices;
    const VecIndex& i2 = use2 ? d_indices2.getValue() : noIndices;
    const std::size_t n = w > 0 ? t1.size() : t2.size();

    cleanDirty();
    helper::WriteOnlyAccessor<Data<VecCoord>> targets(d_targets);
    helper::WriteOnlyAccessor<Data<VecIndex>> indices(d_indices);
    indices.clear();

    if (w == 0) {
        targets = t2;
        if (use2)
            indices = i2;
        return;
    }
    if (w == 1) {
        targets = t1;
        if (use1)
            indices = i1;
        return;
    }

    targets.resize(n);
    // Entries missing from a shorter targets2 keep targets1.
    const auto blend = [&](std::size_t j) { return j < t2.size() ? t1[j] * w + t2[j] * (1 - w) : t1[j]; };
    if (use1 && use2) {
        const std::set<unsigned int> s1(i1.begin(), i1.end()), s2(i2.begin(), i2.end());
        for (std::size_t j = 0; j < n; ++j) {
            const bool in1 = s1.count(unsigned(j)) != 0, in2 = s2.count(unsigned(j)) != 0;
            if (in1 && in2)
                targets[j] = blend(j);
            else if (in2 && j < t2.size())
                targets[j] = t2[j];
            else
                targets[j] = t1[j];
            if (in1 || in2)
                indices.push_back(unsigned(j));
        }
    } else {
        for (std::size_t j = 0; j < n; ++j)
            targets[j] = blend(j);
    }
}

} // namespace engine
} // namespace component
} // namespace sofa
