#pragma once

namespace morva {

class Project;
namespace korpo {
class TargetList;
}

// Bounds of one positioning run: a scene that never clears its animation flag must not hang the
// host. Far above what a positioning scene takes.
struct PhysPosiLimits
{
    unsigned int maxIterations = 100000;
    double maxSeconds = 3600.0;
};

// Positions the project's body model by physics: runs "scenePrepareDeforming.py" once, then drives
// "scenePositioning.py" through its controllers toward the fixed-bone and joint targets until the
// scene stops itself, and lets the scene's exporters write the simulated positions into the model.
// Other kinds of targets are ignored. Errors (scene missing or unusable, a run beyond the limits,
// failures of the framework or the model) throw std::runtime_error after the scene is unloaded.
void physPosiDeform(Project& project, const korpo::TargetList& targets);
void physPosiDeform(Project& project, const korpo::TargetList& targets, const PhysPosiLimits& limits);

} // namespace morva
