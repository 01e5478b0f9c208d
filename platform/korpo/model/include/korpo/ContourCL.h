#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace morva {
namespace korpo {

struct ContourCLj;

// Contour-centreline definitions: a tree of body regions joined by joints, each naming the
// landmarks and circumferences used to lay contours. Parallel lists pair by position.
struct ContourCLbr
{
    std::string name;
    std::vector<std::string> ctrlPtLandmarks;
    std::vector<std::string> ctrlPtLandmarkDescriptions;
    std::vector<std::shared_ptr<ContourCLj>> joints;
    std::vector<std::string> circumferences;
    std::vector<std::string> circumferenceDescriptions;
    std::string skinGenericMetadata;
    std::string description;
};

struct ContourCLj
{
    std::string name;
    std::shared_ptr<ContourCLbr> bodyRegion; // the region below the joint, null at a leaf
    std::vector<std::string> circumferences;
    std::vector<std::string> circumferenceDescriptions;
    std::array<std::string, 4> splineLandmarks;    // empty text = free slot
    std::array<std::string, 4> splineDescriptions; // one a slot, swapped with them
    std::vector<std::string> flexionAxesLandmarks;
    std::vector<std::string> flexionAxesDescriptions;
    std::vector<std::string> twistAxesLandmarks;
    std::vector<std::string> twistAxesDescriptions;
    std::string description;
};

} // namespace korpo
} // namespace morva
