/*
 * Holds an object's links to other objects as two parallel lists, paths and resolved targets,
 * which must keep the same length. Reading text stores the paths, and targets are looked up
 * through the owner, again on access while still null.
 */
#include "sofa/core/objectmodel/Link.h"
#include "sofa/core/objectmodel/Base.h"

#include <sstream>

namespace sofa {
namespace core {
namespace objectmodel {

BaseLink::BaseLink(Base* owner, const char* name, const char* help)
    : m_owner(owner), m_name(name ? name : ""), m_help(help ? help : "")
{
    if (owner)
        owner->addLink(this);
}

bool BaseLink::read(const std::string& text)
{
    std::istringstream is(text);
    std::vector<std::string> paths;
    for (std::string p; is >> p;) {
        if (p.size() < 2 || p[0] != '@')
            return false;
        paths.push_back(p);
    }
    // Members change only after every word has passed the '@' check, so a malformed text leaves
    // the old links intact. Unresolved targets don't make read() fail.
    m_paths = paths;
    m_targets.assign(m_paths.size(), nullptr);
    resolve();
    return true;
}

std::string BaseLink::getValueString() const
{
    std::string r;
    for (const std::string& p : m_paths)
        if (!p.empty())
            r += (r.empty() ? "" : " ") + p;
    return r;
}

std::size_t BaseLink::size() const
{
    return m_paths.size();
}

Base* BaseLink::getLinkedBase(std::size_t i) const
{
    if (i >= m_paths.size())
        return nullptr;
    if (!m_targets[i])
        resolve();
    return m_targets[i];
}

void BaseLink::addBase(Base* b)
{
    // A target added directly has an empty path, which getValueString() leaves out.
    m_paths.emplace_back();
    m_targets.push_back(b);
}

void BaseLink::clear()
{
    m_paths.clear();
    m_targets.clear();
}

bool BaseLink::resolve() const
{
    bool all = true;
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        if (m_targets[i])
            continue;
        Base* b = m_owner ? m_owner->findLinkedObject(m_paths[i].substr(1)) : nullptr;
        // A target that accepts() refuses stays null and counts as unresolved.
        if (b && accepts(b))
            m_targets[i] = b;
        else
            all = false;
    }
    return all;
}

} // namespace objectmodel
} // namespace core
} // namespace sofa
