/*
 * Implements the scene graph: a tree of nodes, each owning child nodes and objects through shared
 * pointers, with plain back pointers to parent and context. Adding a child or object retries
 * waiting data links across the whole tree, since the newcomer may be their target. The init,
 * reset, cleanup, event and draw passes walk the tree recursively, over copies of the lists
 * because a callback may change them. A graph is built, initialised by init, and taken down by
 * cleanup followed by clear.
 */
#include "sofa/simulation/Node.h"
#include "sofa/core/objectmodel/Event.h"
#include "sofa/helper/logging/Messaging.h"

#include <algorithm>
#include <sstream>

namespace sofa {
namespace simulation {

using core::objectmodel::Base;
using core::objectmodel::BaseData;
using core::objectmodel::BaseObject;

Node::Node(const std::string& n)
    : time_(initData(&time_, 0.0, "time", "Current time")), dt_(initData(&dt_, 0.01, "dt", "Time step")),
      animate_(initData(&animate_, false, "animate", "Animate the Simulation(applied at initialization only)")),
      gravity_(
          initData(&gravity_, defaulttype::Vec3d(0, -9.81, 0), "gravity", "Gravity in the world coordinate system"))
{
    if (!n.empty())
        setName(n);
}

// Children and objects may be held elsewhere and outlive the node, so their back pointers are
// reset.
Node::~Node()
{
    for (auto& c : m_children)
        c->m_parent = nullptr;
    for (auto& o : m_objects)
        o->setContext(nullptr);
}

Node* Node::getRoot() const
{
    const Node* n = this;
    while (n->m_parent)
        n = n->m_parent;
    return const_cast<Node*>(n);
}

Node::SPtr Node::createChild(const std::string& n)
{
    SPtr child = create(n);
    addChild(child);
    return child;
}

void Node::addChild(SPtr child)
{
    if (!child || child.get() == this)
        return;
    // A node has one parent at a time, so it leaves the old one first. The child parameter holds a
    // reference that keeps it alive in between.
    if (child->m_parent)
        child->m_parent->removeChild(child);
    child->m_parent = this;
    m_children.push_back(child);
    getRoot()->resolvePendingLinks();
}

void Node::removeChild(SPtr child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    (*it)->m_parent = nullptr;
    m_children.erase(it);
}

Node* Node::getChild(const std::string& n) const
{
    for (const auto& c : m_children)
        if (c->getName() == n)
            return c.get();
    return nullptr;
}

// True means that the object is in this node afterwards, so adding it a second time succeeds
// without a duplicate entry.
bool Node::addObject(BaseObject::SPtr obj)
{
    if (!obj)
        return false;
    // An object in another node is moved: it leaves that node before this one becomes its context.
    if (obj->getContext() && obj->getContext() != this)
        obj->getContext()->removeObject(obj);
    if (std::find(m_objects.begin(), m_objects.end(), obj) != m_objects.end())
        return true;
    obj->setContext(this);
    m_objects.push_back(obj);
    // The new object may be the target of waiting links, or have links of its own.
    getRoot()->resolvePendingLinks();
    return true;
}

bool Node::removeObject(BaseObject::SPtr obj)
{
    const auto it = std::find(m_objects.begin(), m_objects.end(), obj);
    if (it == m_objects.end())
        return false;
    (*it)->setContext(nullptr);
    m_objects.erase(it);
    return true;
}

BaseObject* Node::getObject(const std::string& n) const
{
    for (const auto& o : m_objects)
        if (o->getName() == n)
            return o.get();
    return nullptr;
}

// Resolves a path to a node or object, from the root if it begins with a slash and otherwise from
// this node. "../Arm/dofs" goes to the parent, then to its child Arm, and there looks for an
// object dofs, then for a child of that name. An empty path gives this node itself, and null means
// not found.
Base* Node::findLinkTarget(const std::string& path) const
{
    const Node* node = this;
    std::string rest = path;
    if (!rest.empty() && rest[0] == '/') {
        node = getRoot();
        rest = rest.substr(1);
    }
    std::vector<std::string> parts;
    std::istringstream is(rest);
    // Empty parts are dropped, so "a//b" reads as "a/b" and "/" alone leaves no parts and means
    // the root.
    for (std::string p; std::getline(is, p, '/');)
        if (!p.empty())
            parts.push_back(p);
    if (parts.empty())
        return const_cast<Node*>(node);

    // Walks over all parts but the last, which may name an object. Going above the root gives a
    // null parent and ends the search.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == ".")
            continue;
        node = parts[i] == ".." ? node->m_parent : node->getChild(parts[i]);
        if (!node)
            return nullptr;
    }
    const std::string& last = parts.back();
    if (last == ".")
        return const_cast<Node*>(node);
    if (last == "..")
        return node->m_parent;
    if (BaseObject* o = node->getObject(last))
        return o;
    if (Node* c = node->getChild(last))
        return c;
    // A bare name also finds objects of the enclosing nodes.
    if (parts.size() == 1 && path[0] != '/')
        for (const Node* up = node->m_parent; up; up = up->m_parent)
            if (BaseObject* o = up->getObject(last))
                return o;
    return nullptr;
}

BaseData* Node::findLinkedData(const std::string& link, const BaseData* from) const
{
    return resolveLink(link, from);
}

// The root is "/" whatever its name; a child Arm is "/Arm" and its child Hand "/Arm/Hand".
// findLinkTarget reads this form from the root.
std::string Node::getPathName() const
{
    if (!m_parent)
        return "/";
    const std::string up = m_parent->getPathName();
    return (up == "/" ? std::string() : up) + "/" + getName();
}

// Called quietly while the graph is being built, when a target may still be to come, and with
// report set from init, when a link still open deserves a warning.
void Node::resolvePendingLinks(bool report)
{
    const auto resolve = [report](Base* b) {
        for (BaseData* d : b->getDataFields())
            if (d->hasPendingLink() && !d->resolvePendingLink() && report)
                msg_warning(b) << "Link not resolved: " << d->getLinkPath() << " (field " << d->getName() << " of "
                               << b->getName() << ")";
    };
    resolve(this);
    for (const auto& o : m_objects)
        resolve(o.get());
    for (const auto& c : m_children)
        c->resolvePendingLinks(report);
}

void Node::initObjects(const core::ExecParams* params)
{
    for (const auto& o : std::vector<BaseObject::SPtr>(m_objects))
        o->init();
    m_initialized = true;
    // Copied after the objects' init has run, so children created there, for example by a script's
    // createGraph, are initialised in the same pass.
    for (const auto& c : std::vector<SPtr>(m_children))
        c->initObjects(params);
}

// Runs in the reverse order of initObjects: with objects A and B and a child C, init goes A, B, C
// and bwdInit goes C, B, A. A parent's objects can thus build on finished children.
void Node::bwdInitObjects(const core::ExecParams* params)
{
    const auto children = m_children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->bwdInitObjects(params);
    const auto objects = m_objects;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        (*it)->bwdInit();
}

void Node::init(const core::ExecParams* params)
{
    // Links are resolved first, so that objects find their linked values in place when their init
    // runs.
    resolvePendingLinks(true);
    initObjects(params);
    bwdInitObjects(params);
}

void Node::reinit(const core::ExecParams* params)
{
    for (const auto& o : std::vector<BaseObject::SPtr>(m_objects))
        o->reinit();
    for (const auto& c : std::vector<SPtr>(m_children))
        c->reinit(params);
}

void Node::reset(const core::ExecParams* params)
{
    for (const auto& o : std::vector<BaseObject::SPtr>(m_objects))
        o->reset();
    for (const auto& c : std::vector<SPtr>(m_children))
        c->reset(params);
}

void Node::cleanup(const core::ExecParams* params)
{
    // Children are cleaned up before this node's own objects, the opposite of init.
    for (const auto& c : std::vector<SPtr>(m_children))
        c->cleanup(params);
    for (const auto& o : std::vector<BaseObject::SPtr>(m_objects))
        o->cleanup();
}

// Returns false once the event is marked as handled, which stops the walk through the remaining
// objects, children and siblings. Objects go before children, and those not listening are passed
// over.
bool Node::propagate(const core::ExecParams* params, core::objectmodel::Event* event)
{
    for (const auto& o : std::vector<BaseObject::SPtr>(m_objects)) {
        if (o->f_listening.getValue())
            o->handleEvent(event);
        if (event->isHandled())
            return false;
    }
    for (const auto& c : std::vector<SPtr>(m_children))
        if (!c->propagate(params, event))
            return false;
    return true;
}

void Node::propagateEvent(const core::ExecParams* params, core::objectmodel::Event* event)
{
    if (event)
        propagate(params, event);
}

void Node::draw(const core::visual::VisualParams* vparams)
{
    for (const auto& o : std::vector<BaseObject::SPtr>(m_objects))
        o->draw(vparams);
    for (const auto& c : std::vector<SPtr>(m_children))
        c->draw(vparams);
}

// Takes the subtree apart without calling the objects' cleanup, so callers run cleanup beforehand
// while contexts and parents are still in place.
void Node::clear()
{
    for (auto& c : m_children) {
        c->clear();
        c->m_parent = nullptr;
    }
    m_children.clear();
    for (auto& o : m_objects)
        o->setContext(nullptr);
    m_objects.clear();
    m_initialized = false;
}

} // namespace simulation
} // namespace sofa
