/*
 * Implements values that live as nodes in a dependency graph and may take their content from a
 * parent value. A link given as text is kept until its target can be found, then becomes a parent
 * pointer plus a graph input. From there, dirtiness flows from parent to child and values are
 * pulled on demand by update().
 */
#include "sofa/core/objectmodel/BaseData.h"
#include "sofa/core/objectmodel/Base.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

namespace sofa {
namespace core {
namespace objectmodel {

std::string demangledTypeName(const std::type_info& t)
{
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free as the deleter. If demangling fails,
    // the raw name is returned.
    std::unique_ptr<char, void (*)(void*)> s(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && s ? std::string(s.get()) : std::string(t.name());
}

BaseData::BaseData(const BaseInitData& init)
    : m_name(init.name ? init.name : ""), m_help(init.helpMsg ? init.helpMsg : ""), m_displayed(init.isDisplayed),
      m_readOnly(init.isReadOnly)
{
    if (init.owner)
        init.owner->addData(this, m_name);
}

BaseData::BaseData(const std::string& help, bool isDisplayed, bool isReadOnly)
    : m_help(help), m_displayed(isDisplayed), m_readOnly(isReadOnly)
{
}

BaseData::~BaseData() = default;

bool BaseData::setParent(BaseData* parent, const std::string& path)
{
    if (parent == this)
        return false;
    // Detach the old parent first, or its changes would go on dirtying this value. A null parent
    // just breaks the link.
    if (m_parent)
        delInput(m_parent);
    m_parent = parent;
    m_linkPath = path;
    if (parent) {
        m_isSet = true;
        addInput(parent);
    }
    return true;
}

bool BaseData::setParent(const std::string& path)
{
    if (m_parent) {
        delInput(m_parent);
        m_parent = nullptr;
    }
    m_linkPath = path;
    m_isSet = true;
    resolvePendingLink();
    return true;
}

bool BaseData::resolvePendingLink()
{
    if (m_parent)
        return true;
    if (m_linkPath.empty() || !m_owner)
        return false;
    BaseData* target = m_owner->findLinkedData(m_linkPath, this);
    if (!target || target == this)
        return false;
    return setParent(target, m_linkPath);
}

void BaseData::update()
{
    // Iterate over a copy, since updating an input may alter the connections.
    for (DDGNode* in : std::vector<DDGNode*>(getInputs()))
        in->updateIfDirty();
    if (m_parent)
        copyValue(m_parent);
    cleanDirty();
}

void BaseData::setDirtyValue()
{
    // A value with an input that isn't a BaseData passes the request to that node, which then
    // dirties its outputs.
    for (DDGNode* in : getInputs())
        if (!dynamic_cast<BaseData*>(in)) {
            in->setDirtyValue();
            return;
        }
    DDGNode::setDirtyValue();
}

void BaseData::changed()
{
    ++m_counter;
    m_isSet = true;
    cleanDirty();
    setDirtyOutputs();
}

} // namespace objectmodel
} // namespace core
} // namespace sofa
