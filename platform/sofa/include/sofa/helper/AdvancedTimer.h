#pragma once

#include <map>
#include <string>

namespace sofa {
namespace helper {

/// Named timing steps. The stand-in counts how often each step began, which is what scenes and
/// tests read (how many times an engine updated).
class AdvancedTimer
{
public:
    static void stepBegin(const std::string& name);
    static void stepEnd(const std::string& name);
    /// Number of `stepBegin` calls of a step since the last reset.
    static unsigned long stepCount(const std::string& name);
    static std::map<std::string, unsigned long> stepCounts();
    static void resetStepCounts();
};

/// Opens a step for the lifetime of the object, so that every exit closes it.
class ScopedAdvancedTimer
{
public:
    explicit ScopedAdvancedTimer(const std::string& name) : m_name(name) { AdvancedTimer::stepBegin(m_name); }
    ~ScopedAdvancedTimer() { AdvancedTimer::stepEnd(m_name); }
    ScopedAdvancedTimer(const ScopedAdvancedTimer&) = delete;
    ScopedAdvancedTimer& operator=(const ScopedAdvancedTimer&) = delete;

private:
    std::string m_name;
};

} // namespace helper
} // namespace sofa
