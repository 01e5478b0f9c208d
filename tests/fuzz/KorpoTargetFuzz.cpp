// The target reader (".mtt") on mutated files: it reads what it can or refuses the file (leaving no
// targets), and the targets read survive a write and read unchanged and without problems.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include "korpo/TargetList.h"

using namespace morva::korpo;
using korpofuzz::fault;

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    TargetList t;
    try {
        t.read(scratch.put("targets.mtt", data, size));
    } catch (const std::runtime_error&) {
        if (t.size() != 0)
            fault("a refused target file left targets");
        throw;
    }
    const std::string copy = scratch.path("copy.mtt");
    t.write(copy);
    TargetList back;
    const std::string problems = back.read(copy);
    if (!problems.empty())
        fault("written targets read back with problems: " + problems);
    if (!(back == t))
        fault("targets changed through a write and read");
    return 0;
}
