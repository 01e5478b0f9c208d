#pragma once

// The parts a Project owns (private to the Project sources).

#include "core/AnthropometricModelElement.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"

#include "korpo/EnvironmentModels.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include <string>

namespace morva {

// Destroyed in reverse order.
struct Project::Members
{
    korpo::HumanBodyModel model;
    korpo::EnvironmentModels environment;
    korpo::TargetList target;
    std::string bodyDimDB;
    ModuleParameter moduleParameter;
    AnthropometricModelElement anthropometricModel;
};

// The version written into project files and export headers, "1.1.0".
std::string projectFormatVersion();

// Throws std::runtime_error for a path that holds a zero byte: the file system would take the part before
// it for the whole path and make or read another file.
void refuseZeroByte(const std::string& path);

} // namespace morva
