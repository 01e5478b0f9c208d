#pragma once

#include <map>
#include <string>
#include <vector>

#include "korpo/Contour.h"

namespace morva {
namespace contours {

// Reads contour files: closed rings of nodes grouped by body region (format in the README).
class MainRepositioning
{
public:
    // Reads the file into a record whose 34 region lists hold the file's contours in file order.
    // `contourMap` (when not null) is emptied and then maps each contour's id to it. `nodes` (when
    // not null) is the caller's node list, kept between files: a node whose id it already holds
    // is that object, moved to the file's coordinates; other nodes are appended.
    // Throws std::runtime_error naming the file and line for a file that cannot be read or used;
    // the map and the node list are then left as they were.
    static korpo::KORPO_contours readContour(std::string path, std::map<int, korpo::ContourPtr>* contourMap,
                                             std::vector<korpo::NodePtr>* nodes);
};

} // namespace contours
} // namespace morva
