#pragma once

// Internal: the model rules read by HumanBodyModel::initSource, kept until applySource.

#include "korpo/HumanBodyModel.h"

namespace morva {
namespace korpo {

struct HumanBodyModel::Source
{
    std::string rulesFile;
    Metadata metadata;
};

} // namespace korpo
} // namespace morva
