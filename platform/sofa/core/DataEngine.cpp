/*
 * Keeps an engine's input and output lists in step with the links of the dependency graph, and
 * refreshes or cleans the fields in them.
 */
#include "sofa/core/DataEngine.h"

#include <algorithm>

namespace sofa {
namespace core {

DataEngine::DataEngine() = default;

DataEngine::~DataEngine() = default;

void DataEngine::addInput(objectmodel::BaseData* d)
{
    // Null and repeated fields are ignored, so each field is listed and linked once.
    if (!d || std::find(m_inputs.begin(), m_inputs.end(), d) != m_inputs.end())
        return;
    m_inputs.push_back(d);
    DDGNode::addInput(d);
}

void DataEngine::addOutput(objectmodel::BaseData* d)
{
    if (!d || std::find(m_outputs.begin(), m_outputs.end(), d) != m_outputs.end())
        return;
    m_outputs.push_back(d);
    DDGNode::addOutput(d);
    // A new output has not been computed yet, so the engine must run again.
    setDirtyValue();
}

void DataEngine::delInput(objectmodel::BaseData* d)
{
    m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), d), m_inputs.end());
    DDGNode::delInput(d);
}

void DataEngine::delOutput(objectmodel::BaseData* d)
{
    m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), d), m_outputs.end());
    DDGNode::delOutput(d);
}

void DataEngine::updateAllInputsIfDirty()
{
    for (objectmodel::BaseData* d : m_inputs)
        d->updateIfDirty();
}

void DataEngine::cleanDirty()
{
    DDGNode::cleanDirty();
    for (objectmodel::BaseData* d : m_outputs)
        d->cleanDirty();
    // Records the tracked fields' present counters, so that only later changes show up as dirty.
    m_dataTracker.clean();
}

} // namespace core
} // namespace sofa
