// The contour-centreline reader on mutated definitions files: it builds a tree or refuses the file
// with a message, leaving the metadata's tree and definitions as they were. A built tree holds
// every record once, no deeper than the stated limit, and builds again the same from the
// definitions it keeps.
#include "FuzzDriver.h"
#include "FreshInput.h"

#include "contours/ParseContourCL.h"

#include "korpo/ContourCL.h"
#include "korpo/FEModel.h"
#include "korpo/Metadata.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace morva;
using contours::ParseContourCL;
using korpofuzz::fault;
using korpofuzz::fresh;

namespace {

// The records of the tree ("region <name>", "joint <name>") and its depth in regions, walked
// without recursion.
std::pair<std::vector<std::string>, int> records(const std::shared_ptr<korpo::ContourCLbr>& root)
{
    std::vector<std::string> out;
    int deepest = 0;
    std::vector<std::pair<const korpo::ContourCLbr*, int>> pending{{root.get(), 1}};
    while (!pending.empty()) {
        const auto [region, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        out.push_back("region " + region->name);
        for (const auto& j : region->joints) {
            out.push_back("joint " + j->name);
            if (j->bodyRegion)
                pending.push_back({j->bodyRegion.get(), depth + 1});
        }
    }
    return {out, deepest};
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    korpo::FEModel fem;
    korpo::Metadata metadata;
    const auto previous = std::make_shared<korpo::ContourCLbr>();
    metadata.contourCLRoot() = previous;
    metadata.contourCLElements() = {{"region Previous", {}}};
    ParseContourCL parser;
    const int code = parser.readContourCLfile(fresh(scratch, "contourcl.txt", data, size), fem, metadata);
    if (code != ParseContourCL::Ok) {
        if (code < ParseContourCL::FileError || code > ParseContourCL::TooDeep)
            fault("an unknown result " + std::to_string(code));
        if (parser.message().empty())
            fault("a refusal without a message");
        if (metadata.contourCLRoot() != previous || metadata.contourCLElements().size() != 1 ||
            !metadata.contourCLElements().count("region Previous"))
            fault("a refused file changed the metadata: " + parser.message());
        throw std::runtime_error(parser.message());
    }
    if (!parser.message().empty())
        fault("a success with a message: " + parser.message());
    const auto& defs = metadata.contourCLElements();
    if (defs.empty()) {
        if (metadata.contourCLRoot())
            fault("no definitions but a tree");
        return 0;
    }
    if (!metadata.contourCLRoot() || metadata.contourCLRoot() == previous)
        fault("definitions read but no tree built");
    auto [names, depth] = records(metadata.contourCLRoot());
    if (depth > ParseContourCL::maxDepth)
        fault("a tree deeper than the limit: " + std::to_string(depth));
    std::sort(names.begin(), names.end());
    std::vector<std::string> keys;
    for (const auto& [key, lines] : defs)
        keys.push_back(key);
    if (names != keys)
        fault("the tree does not hold every record once");
    // The definitions kept build again.
    const auto first = metadata.contourCLRoot();
    if (ParseContourCL().readContourCLxml(fem, metadata) != ParseContourCL::Ok || metadata.contourCLRoot() == first ||
        records(metadata.contourCLRoot()).first.size() != names.size())
        fault("the definitions kept do not build again");
    return 0;
}
