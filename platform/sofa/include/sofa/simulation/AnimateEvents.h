#pragma once

#include "sofa/core/objectmodel/Event.h"

namespace sofa {
namespace simulation {

/// Sent through the graph at the start of each animation step.
class AnimateBeginEvent : public core::objectmodel::Event
{
public:
    explicit AnimateBeginEvent(double dt) : m_dt(dt) {}
    const char* getClassName() const override { return "AnimateBeginEvent"; }
    double getDt() const { return m_dt; }

private:
    double m_dt;
};

/// Sent through the graph at the end of each animation step.
class AnimateEndEvent : public core::objectmodel::Event
{
public:
    explicit AnimateEndEvent(double dt) : m_dt(dt) {}
    const char* getClassName() const override { return "AnimateEndEvent"; }
    double getDt() const { return m_dt; }

private:
    double m_dt;
};

} // namespace simulation
} // namespace sofa
