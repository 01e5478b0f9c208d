// The target reader (".mtt") on mutated files: it reads what it can or refuses the file (leaving no
// targets), every number it reads is finite, and the targets read survive a write and read
// unchanged and without problems.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include "korpo/TargetList.h"

#include <cmath>

using namespace morva::korpo;
using korpofuzz::fault;

namespace {

// Every number a target holds is finite: one that is not refuses its target when read.
bool allFinite(const TargetList& t)
{
    std::vector<double> v;
    const auto addMap = [&](const TargetValueMap& m) {
        for (const auto& e : m)
            v.push_back(e.second);
    };
    for (const auto& x : t.landmark) {
        addMap(x.value());
        v.insert(v.end(), {x.getKrigingUseBone(), x.getKrigingUseSkin()});
    }
    for (const auto& x : t.joint)
        addMap(x.getValue());
    for (const auto& x : t.frameToFrame)
        addMap(x.getValue());
    for (const auto& x : t.anthropoDimension)
        v.insert(v.end(), {x.getAbsoluteValue(), x.getRelativeValue()});
    for (const auto& x : t.scalingParameter)
        v.insert(v.end(), x.getValue().begin(), x.getValue().end());
    for (const auto& x : t.controlPoint)
        for (const auto& p : x.getValue())
            v.insert(v.end(), {p.x(), p.y(), p.z()});
    for (double d : v)
        if (!std::isfinite(d))
            return false;
    return true;
}

} // namespace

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
    if (!allFinite(t))
        fault("a target holds a number that is not finite");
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
