#pragma once

#include "korpo/HumanBodyModel.h"

#include <Eigen/Core>

#include <map>
#include <string>

// How a picture frames the leg: the knee from the side at rest height, the whole leg wherever it
// went, or a close-up of the section through the knee wherever the knee went.
enum class KneeFraming { KneeAtRest, WholeLeg, KneeCloseUp };

// Side view of a leg before and after positioning: the bones, the skin (see-through) and the
// soft-tissue elements of the limb's middle sagittal plane, written as a PNG.
void writeKneePicture(const std::string& file, const morva::korpo::HumanBodyModel& model,
                      const std::map<morva::korpo::Id, Eigen::Vector3d>& before, const std::string& side,
                      const std::string& afterTitle = "after: knee flexion 30 degrees",
                      KneeFraming framing = KneeFraming::KneeAtRest);
