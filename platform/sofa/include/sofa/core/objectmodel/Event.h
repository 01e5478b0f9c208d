#pragma once

namespace sofa {
namespace core {
namespace objectmodel {

/// Something propagated through a scene graph to the objects that listen.
class Event
{
public:
    virtual ~Event() = default;
    virtual const char* getClassName() const { return "Event"; }
    bool isHandled() const { return m_handled; }
    void setHandled() { m_handled = true; }

private:
    bool m_handled = false;
};

} // namespace objectmodel
} // namespace core
} // namespace sofa
