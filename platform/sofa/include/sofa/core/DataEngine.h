#pragma once

#include "sofa/core/DataTracker.h"
#include "sofa/core/objectmodel/BaseObject.h"
#include "sofa/core/objectmodel/DDGNode.h"

#include <vector>

namespace sofa {
namespace core {

/// A component that computes output Data from input Data, lazily.
///
/// Engines declare their inputs and outputs in `init` (`addInput`, `addOutput`). A change of an
/// input marks the engine and its outputs dirty; reading a dirty output runs `update` once, which
/// refreshes the inputs it needs, calls `cleanDirty` and writes the outputs. Writing outputs
/// inside `update` dirties what reads them, never the engine itself, so reading again runs
/// nothing. Marking an output dirty by hand (`output.setDirtyValue()`) marks the engine dirty.
/// An engine is dirty from its first `addInput`, so the first read after `init` updates it.
class DataEngine : public objectmodel::BaseObject, public objectmodel::DDGNode
{
    SOFA_CLASS(DataEngine, objectmodel::BaseObject)
public:
    DataEngine();
    ~DataEngine() override;

    /// Recomputes the outputs; see the class comment for what it must do.
    void update() override = 0;

    void addInput(objectmodel::BaseData* d);
    void addOutput(objectmodel::BaseData* d);
    void delInput(objectmodel::BaseData* d);
    void delOutput(objectmodel::BaseData* d);
    const std::vector<objectmodel::BaseData*>& getEngineInputs() const { return m_inputs; }
    const std::vector<objectmodel::BaseData*>& getEngineOutputs() const { return m_outputs; }

    /// Brings every input up to date.
    void updateAllInputsIfDirty();
    /// Clears the dirty flags of the engine and of its outputs, and cleans the data tracker.
    void cleanDirty() override;

    /// Tracks a Data (usually an input) to ask, in `update`, whether it changed.
    void trackData(const objectmodel::BaseData& d) { m_dataTracker.trackData(d); }

protected:
    DataTracker m_dataTracker;

private:
    std::vector<objectmodel::BaseData*> m_inputs;
    std::vector<objectmodel::BaseData*> m_outputs;
};

} // namespace core
} // namespace sofa
