#pragma once

// The link between a simulation scene and the application's body model: the shared project that
// the plugin's components read, and functions on the model's entities for scenes and hosts.

#include <functional>
#include <string>
#include <vector>

namespace morva {
class Project;
namespace korpo {
class HumanBodyModel;
class EnvironmentModels;
} // namespace korpo
} // namespace morva

namespace sofaMorva {

using morva::Project;

// What the components need of a project. The plugin does not link the application core, so the
// setter (deformation/SofaMorvaProject.h) hands over the project's parts from the caller's side.
struct ProjectParts
{
    Project* project = nullptr;
    morva::korpo::HumanBodyModel* model = nullptr;
    morva::korpo::EnvironmentModels* environment = nullptr;
    // A module parameter as a double (module, key); throws when there is none.
    std::function<double(const std::string&, const std::string&)> parameter;
};

void setProjectParts(ProjectParts parts);
// Forgets the shared project when it is `p` (called as a project dies, so that no scene can
// reach a destroyed project).
void forgetProject(const Project* p);
bool hasProject();
// The shared project; throws std::runtime_error when none is set.
Project& project();
morva::korpo::HumanBodyModel& projectModel();
morva::korpo::EnvironmentModels& projectEnvironment();
double projectParameter(const std::string& module, const std::string& key);

// Rigid description of an entity's 2D envelope at `density`: mass; centre of mass (3); principal
// inertia (3); rotation of the principal axes as a quaternion x, y, z, w (4); inertia matrix upper
// triangle (0,0), (0,1), (0,2), (1,1), (1,2), (2,2) (6).
std::vector<double> generateRigid(const morva::korpo::HumanBodyModel& model, const std::string& entityName,
                                  double density);

// For every node of the group (in group order) of the shared project's model, its index in the
// entity's envelope node list; throws std::runtime_error for a node off the envelope.
std::vector<unsigned int> getEntityNodesIndex(const std::string& entityName, unsigned int groupId);

} // namespace sofaMorva
