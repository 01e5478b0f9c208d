#pragma once

namespace morva {

class Project;
class ModuleParameter;
namespace korpo {
class HumanBodyModel;
class EnvironmentModels;
class TargetList;
} // namespace korpo

// The native objects that scripts may reach: projects and parameter maps made by Python (owned), and the
// context's project (borrowed, lives until the process ends). Objects a project hands out are reachable
// only while that project is. Every wrapper checks its object arguments here first, so that an object
// whose owner was deleted raises in Python instead of reading freed memory.
// Called with the interpreter lock held, which serialises all of it.
namespace scriptobjects {

Project* adoptProject(Project* project);
ModuleParameter* adoptParameters(ModuleParameter* parameters);
// Destroys an object that Python owns; throws std::invalid_argument for any other (borrowed, or deleted).
void destroyProject(Project* project);
void destroyParameters(ModuleParameter* parameters);
void noteContextProject(Project* project);

bool owned(const Project* project);
bool owned(const ModuleParameter* parameters);
bool isContextProject(const Project* project);
bool partOf(const Project* project, const ModuleParameter* parameters);
bool partOf(const Project* project, const korpo::HumanBodyModel* model);
bool partOf(const Project* project, const korpo::EnvironmentModels* environment);
bool partOf(const Project* project, const korpo::TargetList* targets);

// Held by some project that Python owns or by the context's project.
bool reachable(const Project* project);
bool reachable(const ModuleParameter* parameters);
bool reachable(const korpo::HumanBodyModel* model);
bool reachable(const korpo::EnvironmentModels* environment);
bool reachable(const korpo::TargetList* targets);

// The generation of the reachable project that holds the model: each project gets a new one when
// Python gets it (a project made at a deleted one's address included); 0 when none holds the model.
unsigned long long generation(const korpo::HumanBodyModel* model);

} // namespace scriptobjects
} // namespace morva
