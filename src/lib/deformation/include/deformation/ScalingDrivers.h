#pragma once

#include <string>

namespace morva {

class Project;
class IntermediateTargetsInterface;
namespace korpo {
class FEModel;
class Metadata;
class TargetList;
} // namespace korpo

// Batch entry points that give the project's body model a new shape. They log through morvaApp,
// report refusals as critical messages and let errors of the kriging and of the module settings
// through as exceptions.

// Moves every node of the model by kriging from the control points `kriging` holds, through
// intermediate skin and bone targets (module "Kriging": defaultNugget, splitThresholdCP) or directly.
// With intermediate targets `kriging` must reference the project's body model.
void applyCPScalingTarget(Project& project, IntermediateTargetsInterface& kriging, bool useIntermediateTargets);

// Hands anthropometric-dimension and landmark targets to the project's anthropometric model
// (attached to the project's body model first when it is not), lets it compute control points and
// moves every node through its kriging parameters object. The last log line counts the targets
// applied and those that failed.
void applyAnthropoScalingTarget(Project& project, const korpo::TargetList& targets,
                                const bool& useIntermediateTargets = true, const bool& useGeodesicSkin = true,
                                const bool& useIntermediateBones = true, const bool& useIntermediateSkin = true,
                                const bool& useIntermediateDomains = true);

// Replaces the project's anthropometric model by the file's and attaches it to the body model.
void importSimplifiedScalableModel(Project& project, const std::string& path);

// Multiplies finite-element parameter values by the scaling-parameter targets of `targets`; all or
// nothing (see bodyresizespec::applyScalingParameterTarget).
void applyTargetScalingParameter(Project& project, const korpo::TargetList& targets);

// Reads a control-point file into a new source control-point set `name` of the model's metadata.
void loadSourceCPs(Project& project, const std::string& path, const std::string& name);
// Reads a control-point file into a new control-point target `name` of the project's targets.
void loadTargetCPs(Project& project, const std::string& path, const std::string& name);

// Builds the model's contour-centreline tree from its definitions; a refusal is logged.
void readContourCL(korpo::FEModel& model, korpo::Metadata& metadata);

} // namespace morva
