#pragma once

#include "proximitylink/engine/BaseProjectionToMeshEngine.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/helper/accessor.h"

namespace sofa {
namespace component {
namespace engine {

template <class DataTypes>
BaseProjectionToMeshEngine<DataTypes>::BaseProjectionToMeshEngine()
    : d_sourcePosition(initData(&d_sourcePosition, "sourcePosition", "source dofs to project")),
      d_targetPosition(initData(&d_targetPosition, "targetPosition", "mesh dofs")),
      d_indexPairs(
          initData(&d_indexPairs, "indexPairs", "input list of closest point pairs (parent1 index, parent2 index)")),
      d_useRestLength(initData(&d_useRestLength, false, "useRestLength",
                               "should a rest length be substracted to effective distances?")),
      d_restLength(initData(&d_restLength, 0.0, "restLength",
                            "Rest length of the connections (use initial lengths if not set)")),
      d_output(initData(&d_output, "output", "closest primitives with weights, normal, distance"))
{
    addAlias(&d_targetPosition, "position");
    addAlias(&d_output, "closests");
}

template <class DataTypes>
void BaseProjectionToMeshEngine<DataTypes>::init()
{
    addInput(&d_sourcePosition);
    addInput(&d_targetPosition);
    addInput(&d_indexPairs);
    addInput(&d_useRestLength);
    addInput(&d_restLength);
    addOutput(&d_output);
    reinit();
    core::objectmodel::BaseObject::init();
}

template <class DataTypes>
void BaseProjectionToMeshEngine<DataTypes>::reinit()
{
    restLengthCache.clear();
    m_active = true;
    projectToMeshInit();
    core::objectmodel::BaseObject::reinit();
    d_output.setDirtyValue();
}

template <class DataTypes>
void BaseProjectionToMeshEngine<DataTypes>::deactivate(const std::string& message)
{
    serr << message << sendl;
    m_active = false;
}

template <class DataTypes>
double BaseProjectionToMeshEngine<DataTypes>::getRestLength(const unsigned int& source, const double& distance)
{
    if (d_restLength.isSet())
        return d_restLength.getValue();
    return restLengthCache.emplace(source, distance).first->second;
}

template <class DataTypes>
void BaseProjectionToMeshEngine<DataTypes>::update()
{
    helper::ScopedAdvancedTimer timer("BaseProjectionToMeshEngine");
    const VecCoord& sources = d_sourcePosition.getValue();
    const VecCoord& targets = d_targetPosition.getValue();
    const VecIndexPair& pairs = d_indexPairs.getValue();
    const bool useRestLength = d_useRestLength.getValue();
    d_restLength.getValue();
    cleanDirty();
    helper::WriteOnlyAccessor<Data<VecClosest>> output(d_output);
    if (!m_active) {
        output.clear();
        return;
    }
    output.resize(pairs.size());
    beginProjection(targets);
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const int s = pairs[i][0], m = pairs[i][1];
        if (s < 0 || std::size_t(s) >= sources.size() || m < 0 || std::size_t(m) >= targets.size()) {
            Projector::setInvalid(output[i]);
            ++skipped;
            continue;
        }
        const unsigned int vertex = unsigned(m);
        projectToMeshGetClosest(output[i], sources[std::size_t(s)], vertex, targets);
        if (useRestLength)
            output[i].dist -= Real(getRestLength(unsigned(s), output[i].dist));
    }
    if (skipped)
        msg_warning(this) << skipped << " index pairs name no source point or mesh vertex: skipped";
}

} // namespace engine
} // namespace component
} // namespace sofa
