/*
 * Filters a list of index pairs down to the entries selected by position in validPairs. The
 * selection is turned into candidate positions, and the pairs found there are copied in candidate
 * order.
 */
#include "proximitylink/engine/ValidPairEngine.h"
#include "proximitylink/engine/ClosestPairCandidates.h"
#include "sofa/helper/accessor.h"

namespace sofa {
namespace component {
namespace engine {

ValidPairEngine::ValidPairEngine()
    : d_input(initData(&d_input, "input", "input list of closest point pairs (parent1 index, parent2 index)")),
      d_validPairs(initData(&d_validPairs, "validPairs", "Set of valid index pairs")),
      d_output(initData(&d_output, "output", "list of valid pairs"))
{
    addAlias(&d_input, "indexPairs");
}

void ValidPairEngine::init()
{
    addInput(&d_input);
    addInput(&d_validPairs);
    addOutput(&d_output);
    reinit();
    core::objectmodel::BaseObject::init();
}

void ValidPairEngine::reinit()
{
    core::objectmodel::BaseObject::reinit();
    // Marks the output stale without computing it; update runs when the output is next requested.
    d_output.setDirtyValue();
}

void ValidPairEngine::update()
{
    const VecIndexPair& input = d_input.getValue();
    const std::vector<std::size_t> candidates = closestPairCandidates(d_validPairs, input.size());
    cleanDirty();

    helper::WriteOnlyAccessor<Data<VecIndexPair>> output(d_output);
    output.clear();
    // Positions past the end are skipped and repeated ones give repeated pairs. With 3 input pairs
    // and candidates 2, 0, 5, the output is input[2] followed by input[0].
    for (std::size_t k : candidates)
        if (k < input.size())
            output.push_back(input[k]);
}

} // namespace engine
} // namespace component
} // namespace sofa
