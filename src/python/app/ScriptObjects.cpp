/*
 * Keeps address books of the native objects scripts may use, and answers whether a pointer still
 * leads to one of them. Adopting enters an object, destroying removes it, and the context's
 * project sits in a separate slot without being owned. Parts such as models are not entered
 * themselves: they are found by asking each known project for its part and comparing addresses.
 * Projects also carry a generation number, which tells apart two that used the same address at
 * different times.
 */
#include "ScriptObjects.h"

#include "core/ModuleParameter.h"
#include "core/Project.h"

#include <memory>
#include <map>
#include <set>
#include <stdexcept>

namespace morva {
namespace scriptobjects {

namespace {

// Counts up from 1 and is shared by owned and context projects, which leaves 0 free to mean that
// no project was found.
unsigned long long nextGeneration()
{
    static unsigned long long last = 0;
    return ++last;
}

// The projects Python owns, each with its generation.
std::map<const Project*, unsigned long long>& ownedProjects()
{
    static std::map<const Project*, unsigned long long> projects;
    return projects;
}

std::set<const ModuleParameter*>& ownedParameters()
{
    static std::set<const ModuleParameter*> parameters;
    return parameters;
}

struct ContextProject
{
    const Project* project = nullptr;
    unsigned long long generation = 0;
};

ContextProject& contextProject()
{
    static ContextProject context;
    return context;
}

// True when `part` is what `member` gives for one of the reachable projects.
template <class T, class Member>
bool heldByProject(const T* part, Member member)
{
    if (!part)
        return false;
    // Only registered projects are dereferenced. The pointer being tested is merely compared, so
    // it may be stale.
    for (const auto& owned : ownedProjects()) {
        if (&(owned.first->*member)() == part)
            return true;
    }
    const Project* context = contextProject().project;
    return context && &(context->*member)() == part;
}

} // namespace

Project* adoptProject(Project* project)
{
    // Assignment replaces an entry already there. If a project with generation 1 is destroyed and
    // the next one lands on its address, that one gets a higher number, so a value remembered from
    // the first no longer matches.
    ownedProjects()[project] = nextGeneration();
    return project;
}

ModuleParameter* adoptParameters(ModuleParameter* parameters)
{
    ownedParameters().insert(parameters);
    return parameters;
}

void destroyProject(Project* project)
{
    // The entry goes before the object does, and its absence stops a second delete. The lookup
    // uses the address alone, so an already deleted pointer can be passed and ends in the
    // exception.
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
    ContextProject& context = contextProject();
    // Noting the same project again keeps its generation, so numbers remembered for its model stay
    // valid. A different pointer, null included, takes a new one.
    if (context.project != project)
        context = {project, nextGeneration()};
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
    return project && project == contextProject().project;
}

bool partOf(const Project* project, const ModuleParameter* parameters)
{
    // The project is dereferenced without a test, so callers must already know it is alive, for
    // instance through reachable(). The same holds for the other overloads.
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
    return project && (ownedProjects().count(project) != 0 || project == contextProject().project);
}

bool reachable(const ModuleParameter* parameters)
{
    using Accessor = const ModuleParameter& (Project::*)() const;
    // Parameters can be reachable in two ways: owned on their own, or as part of a known project.
    // The cast names the const accessor's exact type, so template deduction has a single candidate
    // even if the accessor is overloaded.
    return ownedParameters().count(parameters) != 0 ||
           heldByProject(parameters, static_cast<Accessor>(&Project::moduleParameter));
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

unsigned long long generation(const korpo::HumanBodyModel* model)
{
    // Owned projects are searched first, so a project that is also the context's reports its owned
    // generation.
    for (const auto& owned : ownedProjects()) {
        if (&owned.first->model() == model)
            return owned.second;
    }
    const ContextProject& context = contextProject();
    return context.project && &context.project->model() == model ? context.generation : 0;
}

} // namespace scriptobjects
} // namespace morva
