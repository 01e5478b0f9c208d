#ifndef MORVA_KORPO_KEYWORDDECK_H
#define MORVA_KORPO_KEYWORDDECK_H

#include <string>
#include <vector>

#include "korpo/FormatRules.h"

namespace morva {
namespace korpo {

class FEModel;

// Reading and writing a solver's keyword deck: the subset a body model uses (nodes, 1D/2D/3D
// elements, parts, node sets, coordinate frames from nodes, parameter cards). Parts become
// element groups (id = part id, one group per dimension the part has elements in, named by
// the part title), node sets node groups. Every other keyword is ignored on reading and kept
// as it is on export.
class KeywordDeck {
public:
    // Fills `fem` (cleared first) from the deck. Throws std::runtime_error "<deck>, line N: ..."
    // for malformed cards, duplicate ids or elements on unknown nodes; `fem` is then empty.
    static void read(const std::string& deck, const FormatRules& rules, FEModel& fem);

    // Writes the deck `source` again with the model's current node coordinates and parameter
    // values into `target`, atomically; the header lines come first, as comments.
    static void exportFrom(const std::string& source, const FormatRules& rules, const FEModel& fem,
                           const std::string& target, const std::vector<std::string>& header);

    // Writes a complete deck of the model in the library's default format.
    static void write(const FEModel& fem, const std::string& target, const std::vector<std::string>& header);
};

} // namespace korpo
} // namespace morva

#endif
