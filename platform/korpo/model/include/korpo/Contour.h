#pragma once

#include <map>
#include <memory>
#include <vector>

#include "korpo/Node.h"

namespace morva {
namespace korpo {

// A closed ring of nodes around a body region. `id` is the contour's number in its file,
// `order` the key that orders the contours of a region; the ring closes itself.
struct Contour
{
    int id = 0;
    int order = 0;
    std::vector<std::shared_ptr<Node>> nodes;
};
using ContourPtr = std::shared_ptr<Contour>;

// The contours of a model by body region (0 to bodyRegionCount-1), as one contour file
// describes them. `regionLists` holds the region lists once more, in region order, as the
// viewer leaves them after ordering each region's contours (empty as read).
struct KORPO_contours
{
    static constexpr int bodyRegionCount = 34;
    KORPO_contours() : regions(bodyRegionCount) {}
    std::vector<std::vector<ContourPtr>> regions;
    std::vector<std::vector<ContourPtr>> regionLists;
};

} // namespace korpo
} // namespace morva
