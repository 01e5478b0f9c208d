// The native model reader (".mmd") on mutated files: it reads or refuses (leaving an empty model),
// and an accepted model is written and read back unchanged.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include "korpo/HumanBodyModel.h"

using namespace morva::korpo;
using korpofuzz::fault;

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    HumanBodyModel m;
    try {
        m.read(scratch.put("model.mmd", data, size));
    } catch (const std::runtime_error&) {
        if (!m.empty() || !m.metadata().entities().empty() || !m.history().getHistoryList().empty())
            fault("a refused model file left a model");
        throw;
    }
    const std::string copy = scratch.path("copy.mmd");
    m.write(copy);
    HumanBodyModel back;
    back.read(copy);
    if (!back.fem().sameContent(m.fem()))
        fault("the finite-element model changed through a write and read");
    if (!back.metadata().sameContent(m.metadata()))
        fault("the metadata changed through a write and read");
    if (back.history().getHistoryList() != m.history().getHistoryList() ||
        back.history().getCurrent() != m.history().getCurrent())
        fault("the history changed through a write and read");
    return 0;
}
