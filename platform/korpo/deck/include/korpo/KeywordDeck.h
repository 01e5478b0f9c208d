#pragma once

#include <string>
#include <vector>

#include "korpo/FormatRules.h"

namespace morva {
namespace korpo {

class FEModel;

// Reading and writing a solver's keyword deck: the subset a body model uses (nodes, 1D/2D/3D
// elements, parts, node sets, coordinate frames from nodes, parameter cards), through include
// trees. Parts become element groups (id = part id, one group per dimension the part has
// elements in, named by the part title), node sets node groups. Keywords that would bring
// geometry the rules do not map are refused; every other keyword is ignored on reading and
// kept as it is on export.
class KeywordDeck
{
public:
    // Fills `fem` (cleared first) from the deck and the files it includes. Throws
    // std::runtime_error "<file>, line N: ..." for malformed cards, duplicate ids, elements on
    // unknown nodes, missing or cyclic includes and unmapped geometry keywords; `fem` is then empty.
    static void read(const std::string& deck, const FormatRules& rules, FEModel& fem);

    // Writes the deck `source` and every file it includes again with the model's current node
    // coordinates and parameter values: `target` for the deck, the included files at their
    // include names beside it, each atomically; the header lines come first in each, as comments.
    // Lines whose values did not change are copied byte for byte. Included files that would land
    // outside the target's folder (absolute names, "..") are refused when they changed.
    static void exportFrom(const std::string& source, const FormatRules& rules, const FEModel& fem,
                           const std::string& target, const std::vector<std::string>& header);

    // Writes a complete deck of the model in the library's default format (keywords whose ids
    // outgrow their fields in long format).
    static void write(const FEModel& fem, const std::string& target, const std::vector<std::string>& header);
};

} // namespace korpo
} // namespace morva
