/*
 * Connects scene objects to their context for path names and link lookup. Data and object links
 * are passed on to the context, which finds the target object and, for data links, the field on
 * it. Without a context nothing resolves, so init() tries pending data links again.
 */
#include "sofa/core/objectmodel/BaseObject.h"

namespace sofa {
namespace core {
namespace objectmodel {

BaseObject::BaseObject()
    : f_listening(initData(&f_listening, false, "listening", "if true, handle the events, otherwise ignore the events"))
{
}

BaseObject::~BaseObject() = default;

void BaseObject::init()
{
    // Links whose target was created after this object are resolved by now.
    for (BaseData* d : getDataFields())
        if (d->hasPendingLink())
            d->resolvePendingLink();
}

std::string BaseObject::getPathName() const
{
    if (!m_context)
        return getName();
    const std::string nodePath = m_context->getPathName();
    // The root path "/" is dropped before joining, so an object "a" there is "/a", not "//a".
    return (nodePath == "/" ? std::string() : nodePath) + "/" + getName();
}

BaseData* BaseObject::findLinkedData(const std::string& link, const BaseData* from) const
{
    return m_context ? m_context->resolveLink(link, from) : nullptr;
}

Base* BaseObject::findLinkedObject(const std::string& path) const
{
    return m_context ? m_context->findLinkTarget(path) : nullptr;
}

BaseData* BaseContext::resolveLink(const std::string& link, const BaseData* from) const
{
    if (link.size() < 2 || link[0] != '@')
        return nullptr;
    const std::string path = link.substr(1);
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string field;
    // "." and ".." are whole path steps, not a name and a field. Otherwise the first dot splits:
    // "@../n/obj.pos" looks up "../n/obj" and field "pos", while "@.pos" means field "pos" of ".".
    // With no field, the name of the requesting data is used.
    if (last != "." && last != "..") {
        const std::size_t dot = last.find('.');
        if (dot != std::string::npos) {
            field = last.substr(dot + 1);
            last = dot == 0 ? std::string(".") : last.substr(0, dot);
        }
    }
    if (field.empty() && from)
        field = from->getName();
    Base* target = findLinkTarget(dir + last);
    return target ? target->findData(field) : nullptr;
}

} // namespace objectmodel
} // namespace core
} // namespace sofa
