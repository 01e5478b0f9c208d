#pragma once

#include "sofa/core/objectmodel/Base.h"
#include "sofa/core/objectmodel/BaseContext.h"
#include "sofa/core/objectmodel/BaseObjectDescription.h"

namespace sofa {
namespace core {
namespace objectmodel {

class Event;
} // namespace objectmodel
namespace visual {
class VisualParams;
}
namespace objectmodel {

/// A component of a scene: lives in a context (a node), is initialised by the simulation and
/// receives events when "listening" is true.
class BaseObject : public Base
{
    SOFA_CLASS(BaseObject, Base)
public:
    BaseObject();
    ~BaseObject() override;

    /// Called once the whole scene is built, in graph order.
    virtual void init();
    /// Called after `init` of every object of the graph, in reverse order.
    virtual void bwdInit() {}
    /// Called when fields changed after `init`.
    virtual void reinit() {}
    virtual void reset() {}
    virtual void cleanup() {}
    virtual void handleEvent(Event* /*event*/) {}

    BaseContext* getContext() const { return m_context; }
    void setContext(BaseContext* c) { m_context = c; }
    /// "/child/name" from the root of the graph; the bare name outside a graph.
    std::string getPathName() const;

    BaseData* findLinkedData(const std::string& path, const BaseData* from) const override;
    Base* findLinkedObject(const std::string& path) const override;
    /// Draws the object (only when the display flags ask for its kind).
    virtual void draw(const visual::VisualParams* /*vparams*/) {}

    /// Whether the factory may create this class for the description (the default: yes).
    template <class T>
    static bool canCreate(T*& /*obj*/, BaseContext* /*context*/, BaseObjectDescription* /*arg*/)
    {
        return true;
    }
    /// Creates the object, reads the description and adds the object to the context.
    template <class T>
    static sptr<T> create(T*, BaseContext* context, BaseObjectDescription* arg)
    {
        sptr<T> obj(new T());
        if (arg)
            obj->parse(arg);
        if (context)
            context->addObject(obj);
        return obj;
    }

    Data<bool> f_listening;

private:
    BaseContext* m_context = nullptr;
};

} // namespace objectmodel
} // namespace core
} // namespace sofa
