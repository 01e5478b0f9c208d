#ifndef MORVA_DEFORMATION_SCALINGDRIVERS_H
#define MORVA_DEFORMATION_SCALINGDRIVERS_H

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

#endif
