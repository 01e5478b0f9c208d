#ifndef MORVA_TESTS_SOFAMORVA_KNEEPICTURE_H
#define MORVA_TESTS_SOFAMORVA_KNEEPICTURE_H

#include "korpo/HumanBodyModel.h"

#include <Eigen/Core>

#include <map>
#include <string>

// Side view of a leg's knee before and after positioning: the bones, the skin (see-through) and the
// soft-tissue elements of the limb's middle sagittal plane, written as a PNG.
void writeKneePicture(const std::string& file, const morva::korpo::HumanBodyModel& model,
                      const std::map<morva::korpo::Id, Eigen::Vector3d>& before, const std::string& side);

#endif
