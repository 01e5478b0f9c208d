#pragma once

#include "proximitylink/engine/ClosestPointInterpolationEngine.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/helper/accessor.h"

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
ClosestPointInterpolationEngine<DataTypes>::ClosestPointInterpolationEngine()
    : d_pointData(initData(&d_pointData, "pointData", "input point values to be interpolated")),
      d_closests(initData(&d_closests, "closests", "closest primitives with weights, normal, distance")),
      d_defaultValue(
          initData(&d_defaultValue, Real(0), "defaultValue", "default value when no interpolation is provided")),
      d_parallel(initData(&d_parallel, true, "parallel", "use openmp parallelisation?")),
      d_interpolation(initData(&d_interpolation, "interpolation", "Interpolation method.")),
      d_values(initData(&d_values, "values", "interpolated values"))
{
    addAlias(&d_defaultValue, "outValue");
    helper::OptionsGroup methods{"Nearest", "Linear"};
    methods.setSelectedItem(1u);
    d_interpolation.setValue(methods);
    d_interpolation.unset();
}

template <class DataTypes>
void ClosestPointInterpolationEngine<DataTypes>::init()
{
    addInput(&d_pointData);
    addInput(&d_closests);
    addInput(&d_defaultValue);
    addInput(&d_interpolation);
    addOutput(&d_values);
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void ClosestPointInterpolationEngine<DataTypes>::reinit()
{
    core::objectmodel::BaseObject::reinit();
    d_values.setDirtyValue();
    update();
}

template <class DataTypes>
void ClosestPointInterpolationEngine<DataTypes>::update()
{
    helper::ScopedAdvancedTimer timer("ClosestPointInterpolationEngine");
    updateAllInputsIfDirty();
    cleanDirty();

    const VecReal& pointData = d_pointData.getValue();
    const VecClosest& closests = d_closests.getValue();
    const Real defaultValue = d_defaultValue.getValue();
    const bool linear = d_interpolation.getValue().getSelectedId() != 0;
    const long count = long(closests.size());

    helper::WriteOnlyAccessor<Data<VecReal>> values(d_values);
    values.resize(closests.size());
    Real* out = values.wref().data();

    // Vertex indices outside "pointData" are skipped; a record left without any usable vertex
    // takes the default value.
#pragma omp parallel for schedule(static) if (d_parallel.getValue())
    for (long i = 0; i < count; ++i) {
        const auto& weights = closests[std::size_t(i)].indexWeights;
        Real value = defaultValue;
        if (linear) {
            Real sum = 0;
            bool any = false;
            for (const auto& vw : weights)
                if (vw.first < pointData.size()) {
                    sum += pointData[vw.first] * vw.second;
                    any = true;
                }
            if (any)
                value = sum;
        } else {
            Real best = -1;
            for (const auto& vw : weights)
                if (vw.first < pointData.size() && vw.second > best) {
                    best = vw.second;
                    value = pointData[vw.first];
                }
        }
        out[i] = value;
    }
}

} // namespace engine
} // namespace component
} // namespace sofa
