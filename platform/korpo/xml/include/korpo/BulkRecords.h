#pragma once

// Internal: the record blocks of the native model file ("id x y z" nodes, "id TYPE nodes..."
// elements) read from a character range. Large blocks are cut at line ends and parsed on several
// threads into record arrays that the model's containers then point into (one allocation a
// chunk, not one a record). A block that is not plain (a fault, records over several lines or
// out of id order) is read again by the line-counting scanner, which gives the same model, or
// the same error, as a one-thread read.

#include <memory>
#include <string>

#include "korpo/FEModel.h"
#include "korpo/NodeIdSet.h"

namespace morva {
namespace korpo {

struct NodeSnapshot;

class BulkRecords
{
public:
    // A stored version's "id x y z" records.
    static std::shared_ptr<NodeSnapshot> readSnapshot(const char* begin, const char* end, int line,
                                                      const std::string& where);
    // `line` is the line of the block's start tag, for errors "<where>, line N: ...".
    static void readNodes(Nodes& nodes, const char* begin, const char* end, int line, const std::string& where);
    static void readElements(Elements1D& elements, const char* begin, const char* end, int line,
                             const NodeIdSet& nodeIds, const std::string& where);
    static void readElements(Elements2D& elements, const char* begin, const char* end, int line,
                             const NodeIdSet& nodeIds, const std::string& where);
    static void readElements(Elements3D& elements, const char* begin, const char* end, int line,
                             const NodeIdSet& nodeIds, const std::string& where);
};

} // namespace korpo
} // namespace morva
