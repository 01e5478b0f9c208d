#pragma once

#include <map>

namespace sofa {
namespace core {
namespace objectmodel {
class BaseData;
}

/// Tells which of the tracked Data changed since the last `clean`.
///
/// A Data counts as changed when its change counter moved; asking first brings the Data up to
/// date, so a Data whose parent changed counts as changed. A Data never cleaned since it was
/// tracked counts as changed, so the first update after `init` sees every tracked Data changed.
class DataTracker
{
public:
    void trackData(const objectmodel::BaseData& data);
    bool isTracked(const objectmodel::BaseData& data) const;
    bool isDirty(const objectmodel::BaseData& data) const;
    /// Whether any tracked Data changed.
    bool isDirty() const;
    void clean(const objectmodel::BaseData& data);
    void clean();

private:
    std::map<const objectmodel::BaseData*, int> m_counters; // -1: never cleaned
};

} // namespace core
} // namespace sofa
