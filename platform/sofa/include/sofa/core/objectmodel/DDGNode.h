#pragma once

#include <vector>

namespace sofa {
namespace core {
namespace objectmodel {

/// Node of the data dependency graph. A node is dirty when one of its inputs changed since it
/// was last brought up to date; marking a node dirty marks everything downstream dirty.
///
/// Propagation stops at nodes already dirty, whose descendants are then dirty too. A node can
/// however be cleaned while one of its inputs stays dirty (an engine that did not read every
/// input); that input and its dirty ancestors are then flagged to pass the next mark on anyway.
class DDGNode
{
public:
    DDGNode() = default;
    DDGNode(const DDGNode&) = delete;
    DDGNode& operator=(const DDGNode&) = delete;
    virtual ~DDGNode();

    void addInput(DDGNode* n);
    void delInput(DDGNode* n);
    void addOutput(DDGNode* n);
    void delOutput(DDGNode* n);
    const std::vector<DDGNode*>& getInputs() const { return m_inputs; }
    const std::vector<DDGNode*>& getOutputs() const { return m_outputs; }

    /// Recomputes this node from its inputs.
    virtual void update() = 0;

    bool isDirty() const { return m_dirty; }
    /// Marks this node and everything downstream dirty.
    virtual void setDirtyValue();
    /// Marks everything downstream dirty, not this node.
    void setDirtyOutputs();
    /// Clears the dirty flag; inputs left dirty are flagged so that later changes still reach here.
    virtual void cleanDirty();

    /// Runs `update` when dirty and leaves the node clean. Re-entrant calls during an update
    /// return at once, so an update may read what it is writing.
    void updateIfDirty() const;

protected:
    /// Marks dirty as the result of an upstream change.
    void notifyDirty();

private:
    void forwardNextChange();

    std::vector<DDGNode*> m_inputs;
    std::vector<DDGNode*> m_outputs;
    bool m_dirty = false;
    bool m_forwardAlways = false; // some descendant is clean although this node is dirty
    bool m_propagating = false;
    mutable bool m_updating = false;
};

} // namespace objectmodel
} // namespace core
} // namespace sofa
