/*
 * Counts how often each named step begins; no time is measured and ending a step does nothing. All
 * access to the shared map goes through one mutex.
 */
#include "sofa/helper/AdvancedTimer.h"

#include <mutex>

namespace sofa {
namespace helper {

namespace {
struct TimerState
{
    std::mutex mutex;
    std::map<std::string, unsigned long> counts;
};
TimerState& state()
{
    static TimerState s;
    return s;
}
} // namespace

void AdvancedTimer::stepBegin(const std::string& name)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    ++state().counts[name];
}

void AdvancedTimer::stepEnd(const std::string&)
{
}

unsigned long AdvancedTimer::stepCount(const std::string& name)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // find() rather than operator[], so asking about an unknown step returns 0 without adding it.
    const auto it = state().counts.find(name);
    return it == state().counts.end() ? 0 : it->second;
}

std::map<std::string, unsigned long> AdvancedTimer::stepCounts()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // The copy is made while the lock is held.
    return state().counts;
}

void AdvancedTimer::resetStepCounts()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().counts.clear();
}

} // namespace helper
} // namespace sofa
