/*
 * Detects changed fields by comparing each field's counter with the one stored at the last
 * clean().
 */
#include "sofa/core/DataTracker.h"
#include "sofa/core/objectmodel/BaseData.h"

namespace sofa {
namespace core {

void DataTracker::trackData(const objectmodel::BaseData& data)
{
    // Starting at -1 makes a field with a non-negative counter dirty until its first clean();
    // tracking it again keeps the stored counter.
    m_counters.emplace(&data, -1);
}

bool DataTracker::isTracked(const objectmodel::BaseData& data) const
{
    return m_counters.count(&data) != 0;
}

bool DataTracker::isDirty(const objectmodel::BaseData& data) const
{
    const auto it = m_counters.find(&data);
    if (it == m_counters.end())
        return false;
    // Must precede the comparison, as a pending update can itself change the counter.
    data.updateIfDirty();
    return it->second != data.getCounter();
}

bool DataTracker::isDirty() const
{
    for (const auto& c : m_counters)
        if (isDirty(*c.first))
            return true;
    return false;
}

void DataTracker::clean(const objectmodel::BaseData& data)
{
    const auto it = m_counters.find(&data);
    if (it != m_counters.end())
        it->second = data.getCounter();
}

void DataTracker::clean()
{
    for (auto& c : m_counters)
        c.second = c.first->getCounter();
}

} // namespace core
} // namespace sofa
