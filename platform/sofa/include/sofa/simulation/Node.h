#pragma once

#include "sofa/core/ExecParams.h"
#include "sofa/core/objectmodel/BaseContext.h"
#include "sofa/core/objectmodel/BaseObject.h"
#include "sofa/defaulttype/Vec.h"

#include <string>
#include <vector>

namespace sofa {
namespace core {
namespace objectmodel {
class Event;
}
namespace visual {
class VisualParams;
}
} // namespace core
namespace simulation {

/// A node of the scene graph: holds objects (in order) and child nodes, and the context values
/// its objects see (time, time step, animation flag, gravity).
class Node : public core::objectmodel::BaseContext
{
    SOFA_CLASS(Node, core::objectmodel::BaseContext)
public:
    enum SearchDirection { Local, SearchUp, SearchDown, SearchRoot };

    explicit Node(const std::string& name = std::string());
    ~Node() override;

    static SPtr create(const std::string& name) { return SPtr(new Node(name)); }

    // Graph.
    Node* getParent() const { return m_parent; }
    Node* getRoot() const;
    core::objectmodel::BaseContext* getRootContext() const override { return getRoot(); }
    SPtr createChild(const std::string& name);
    void addChild(SPtr child);
    void removeChild(SPtr child);
    /// Child node by name, or null.
    Node* getChild(const std::string& name) const;
    const std::vector<SPtr>& getChildren() const { return m_children; }

    // Objects.
    bool addObject(core::objectmodel::BaseObject::SPtr obj) override;
    bool removeObject(core::objectmodel::BaseObject::SPtr obj) override;
    core::objectmodel::BaseObject* getObject(const std::string& name) const override;
    const std::vector<core::objectmodel::BaseObject::SPtr>& getObjects() const { return m_objects; }

    /// First object of type T in this node (Local), above it, below it, or from the root.
    template <class T>
    T* get(SearchDirection dir = Local) const
    {
        std::vector<T*> found;
        getObjects(found, dir, true);
        return found.empty() ? nullptr : found.front();
    }
    /// Every object of type T in the searched part of the graph, in graph order.
    template <class T>
    void getObjects(std::vector<T*>& result, SearchDirection dir = Local, bool firstOnly = false) const
    {
        forEachObject(dir, [&](core::objectmodel::BaseObject* o) {
            if (T* t = dynamic_cast<T*>(o))
                result.push_back(t);
            return !(firstOnly && !result.empty());
        });
    }

    core::objectmodel::Base* findLinkTarget(const std::string& path) const override;
    core::objectmodel::Base* findLinkedObject(const std::string& path) const override { return findLinkTarget(path); }
    core::objectmodel::BaseData* findLinkedData(const std::string& path,
                                                const core::objectmodel::BaseData* from) const override;
    std::string getPathName() const override;

    // Context.
    double getTime() const override { return time_.getValue(); }
    void setTime(double t) { time_.setValue(t); }
    double getDt() const override { return dt_.getValue(); }
    void setDt(double dt) { dt_.setValue(dt); }
    bool getAnimate() const override { return animate_.getValue(); }
    void setAnimate(bool a) { animate_.setValue(a); }

    // Operations on the subtree.
    /// Resolves links, calls `init` of every object (node by node, objects in order, parents
    /// first), then `bwdInit` in reverse order.
    void init(const core::ExecParams* params = core::ExecParams::defaultInstance());
    void reinit(const core::ExecParams* params = core::ExecParams::defaultInstance());
    void reset(const core::ExecParams* params = core::ExecParams::defaultInstance());
    /// Calls `cleanup` of every object.
    void cleanup(const core::ExecParams* params = core::ExecParams::defaultInstance());
    /// Gives the event to every listening object, node by node in graph order, until one marks
    /// it handled.
    void propagateEvent(const core::ExecParams* params, core::objectmodel::Event* event);
    /// Lets every object of the subtree draw itself.
    void draw(const core::visual::VisualParams* vparams);
    /// Resolves the Data links that name objects added since; with `report`, warns for the rest.
    void resolvePendingLinks(bool report = false);
    /// Removes every object and child.
    void clear();
    bool isInitialized() const { return m_initialized; }

    Data<double> time_;
    Data<double> dt_;
    Data<bool> animate_;
    Data<defaulttype::Vec3d> gravity_;

private:
    template <class F>
    bool forEachObjectBelow(F&& f) const
    {
        for (const auto& o : m_objects)
            if (!f(o.get()))
                return false;
        for (const auto& c : m_children)
            if (!c->forEachObjectBelow(f))
                return false;
        return true;
    }
    template <class F>
    void forEachObject(SearchDirection dir, F&& f) const
    {
        switch (dir) {
        case Local:
            for (const auto& o : m_objects)
                if (!f(o.get()))
                    return;
            break;
        case SearchDown:
            forEachObjectBelow(f);
            break;
        case SearchRoot:
            getRoot()->forEachObjectBelow(f);
            break;
        case SearchUp:
            for (const Node* n = this; n; n = n->m_parent)
                for (const auto& o : n->m_objects)
                    if (!f(o.get()))
                        return;
            break;
        }
    }
    void initObjects(const core::ExecParams* params);
    void bwdInitObjects(const core::ExecParams* params);
    bool propagate(const core::ExecParams* params, core::objectmodel::Event* event);

    Node* m_parent = nullptr;
    std::vector<SPtr> m_children;
    std::vector<core::objectmodel::BaseObject::SPtr> m_objects;
    bool m_initialized = false;
};

namespace graph {
/// Nodes of a graph simulation are plain nodes.
using DAGNode = Node;
} // namespace graph

} // namespace simulation
} // namespace sofa
