/*
 * Keeps a graph of nodes in which changes are pushed forward as dirty flags and values are
 * recomputed only when asked for. Each connection is stored on both ends, and the two lists must
 * change together.
 */
#include "sofa/core/objectmodel/DDGNode.h"

#include <algorithm>

namespace sofa {
namespace core {
namespace objectmodel {

namespace {
void removeFrom(std::vector<DDGNode*>& v, DDGNode* n)
{
    v.erase(std::remove(v.begin(), v.end(), n), v.end());
}
} // namespace

DDGNode::~DDGNode()
{
    for (DDGNode* in : std::vector<DDGNode*>(m_inputs))
        removeFrom(in->m_outputs, this);
    for (DDGNode* out : std::vector<DDGNode*>(m_outputs))
        removeFrom(out->m_inputs, this);
}

void DDGNode::addInput(DDGNode* n)
{
    if (!n || std::find(m_inputs.begin(), m_inputs.end(), n) != m_inputs.end())
        return;
    m_inputs.push_back(n);
    n->m_outputs.push_back(this);
    notifyDirty();
}

void DDGNode::delInput(DDGNode* n)
{
    removeFrom(m_inputs, n);
    if (n)
        removeFrom(n->m_outputs, this);
}

void DDGNode::addOutput(DDGNode* n)
{
    if (n)
        n->addInput(this);
}

void DDGNode::delOutput(DDGNode* n)
{
    if (n)
        n->delInput(this);
}

void DDGNode::setDirtyValue()
{
    notifyDirty();
}

void DDGNode::notifyDirty()
{
    // Stopping early is valid only while all downstream nodes are dirty. The forward flag marks
    // that this no longer holds.
    if (m_dirty && !m_forwardAlways)
        return; // everything downstream is dirty already
    m_dirty = true;
    m_forwardAlways = false;
    setDirtyOutputs();
}

void DDGNode::cleanDirty()
{
    m_dirty = false;
    m_forwardAlways = false;
    // This node is now clean although an input may still be dirty. If A feeds B and only B is
    // cleaned, A must forward its next change, or it would return early and B would stay stale.
    for (DDGNode* in : m_inputs)
        if (in->m_dirty)
            in->forwardNextChange();
}

void DDGNode::forwardNextChange()
{
    if (m_forwardAlways)
        return;
    m_forwardAlways = true;
    for (DDGNode* in : m_inputs)
        if (in->m_dirty)
            in->forwardNextChange();
}

void DDGNode::setDirtyOutputs()
{
    if (m_propagating)
        return; // a cycle in the graph: stop here
    m_propagating = true;
    for (DDGNode* out : m_outputs)
        out->notifyDirty();
    m_propagating = false;
}

void DDGNode::updateIfDirty() const
{
    if (!m_dirty || m_updating)
        return;
    DDGNode* self = const_cast<DDGNode*>(this);
    struct Guard
    {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{m_updating};
    m_updating = true;
    self->update();
    // An update() override need not clear the flag itself.
    if (m_dirty)
        self->cleanDirty();
}

} // namespace objectmodel
} // namespace core
} // namespace sofa
