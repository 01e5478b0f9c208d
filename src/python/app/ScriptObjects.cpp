#include "ScriptObjects.h"

#include "core/ModuleParameter.h"
#include "core/Project.h"

#include <memory>
#include <set>
#include <stdexcept>

namespace morva {
namespace scriptobjects {

namespace {

std::set<const Project*>& ownedProjects()
{
    static std::set<const Project*> projects;
    return projects;
}

std::set<const ModuleParameter*>& ownedParameters()
{
    static std::set<const ModuleParameter*> parameters;
    return parameters;
}

const Project*& contextProject()
{
    static const Project* project = nullptr;
    return project;
}

// True when `part` is what `member` gives for one of the reachable projects.
template <class T, class Member>
bool heldByProject(const T* part, Member member)
{
    if (!part)
        return false;
    for (const Project* project : ownedProjects()) {
        if (&(project->*member)() == part)
            return true;
    }
    const Project* context = contextProject();
    return context && &(context->*member)() == part;
}

} // namespace

Project* adoptProject(Project* project)
{
    ownedProjects().insert(project);
    return project;
}

ModuleParameter* adoptParameters(ModuleParameter* parameters)
{
    ownedParameters().insert(parameters);
    return parameters;
}

void destroyProject(Project* project)
{
    if (ownedProjects().erase(project) == 0)
        throw std::invalid_argument("delete_Project: the project is not owned by this Python object "
                                    "(borrowed, or already deleted)");
    delete project;
}

void destroyParameters(ModuleParameter* parameters)
{
    if (ownedParameters().erase(parameters) == 0)
        throw std::invalid_argument("delete_ModuleParameter: the parameters are not owned by this Python object "
                                    "(borrowed from a project, or already deleted)");
    delete parameters;
}

void noteContextProject(Project* project)
{
    contextProject() = project;
}

bool owned(const Project* project)
{
    return ownedProjects().count(project) != 0;
}

bool owned(const ModuleParameter* parameters)
{
    return ownedParameters().count(parameters) != 0;
}

bool isContextProject(const Project* project)
{
    return project && project == contextProject();
}

bool partOf(const Project* project, const ModuleParameter* parameters)
{
    return &project->moduleParameter() == parameters;
}

bool partOf(const Project* project, const korpo::HumanBodyModel* model)
{
    return &project->model() == model;
}

bool partOf(const Project* project, const korpo::EnvironmentModels* environment)
{
    return &project->environment() == environment;
}

bool partOf(const Project* project, const korpo::TargetList* targets)
{
    return &project->target() == targets;
}

bool reachable(const Project* project)
{
    return project && (ownedProjects().count(project) != 0 || project == contextProject());
}

bool reachable(const ModuleParameter* parameters)
{
    using Accessor = const ModuleParameter& (Project::*)() const;
    return ownedParameters().count(parameters) != 0
           || heldByProject(parameters, static_cast<Accessor>(&Project::moduleParameter));
}

bool reachable(const korpo::HumanBodyModel* model)
{
    using Accessor = const korpo::HumanBodyModel& (Project::*)() const;
    return heldByProject(model, static_cast<Accessor>(&Project::model));
}

bool reachable(const korpo::EnvironmentModels* environment)
{
    using Accessor = const korpo::EnvironmentModels& (Project::*)() const;
    return heldByProject(environment, static_cast<Accessor>(&Project::environment));
}

bool reachable(const korpo::TargetList* targets)
{
    using Accessor = const korpo::TargetList& (Project::*)() const;
    return heldByProject(targets, static_cast<Accessor>(&Project::target));
}

} // namespace scriptobjects
} // namespace morva
