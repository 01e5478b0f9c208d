/*
 * Positions the project's body model by running two SOFA scenes in turn. The preparation scene is
 * loaded, initialised and unloaded; the positioning scene then receives the targets, is stepped
 * until it stops by itself, and is sent events to export the result. The project is registered
 * before either scene is loaded. Targets, settings and readings pass through Python controllers in
 * the scene, addressed by name. A scene that cannot be found, loaded or finished within the limits
 * ends the run with an exception.
 */
#include "deformation/PhysPosiDeform.h"

#include "core/Log.h"
#include "core/Project.h"
#include "deformation/SofaMorvaProject.h"

#include "korpo/TargetList.h"

#include "sofa/core/ExecParams.h"
#include "sofa/core/objectmodel/GUIEvent.h"
#include "sofa/helper/system/FileRepository.h"
#include "sofa/python/PythonScriptControllerHelper.h"
#include "sofa/simulation/Simulation.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace morva {

namespace {

using sofa::helper::PythonScriptController_call;
using sofa::simulation::Node;

// The scene's path in one of the data repository's folders. A scene found nowhere else is an
// error: loading the bare name would run whatever file of that name the working directory holds
// (which the repository's own search falls back to when it has no folder).
std::string sceneFile(const std::string& name)
{
    // Each folder gets a repository of its own, which confines the search to it, and the first
    // folder holding the file wins. findFile writes the full path into its argument, so every
    // round starts again from the bare name.
    for (const std::string& folder : sofa::helper::system::DataRepository.getPaths()) {
        std::string path = name;
        if (sofa::helper::system::FileRepository(nullptr, {folder}).findFile(path))
            return path;
    }
    std::cerr << "File " << name << " NOT FOUND in the data repository" << std::endl;
    throw std::runtime_error("Scene file not found: " + name);
}

sofa::simulation::Simulation& simulation()
{
    sofa::simulation::Simulation* s = sofa::simulation::getSimulation();
    if (!s)
        throw std::runtime_error("No simulation: sofaInit must be called before positioning");
    return *s;
}

// A loaded scene, unloaded when it goes out of scope, also when an exception ends the run.
class LoadedScene
{
public:
    explicit LoadedScene(const std::string& name) : m_root(simulation().load(sceneFile(name)))
    {
        // An exception thrown here skips the destructor, so unload is not called for a null root.
        if (!m_root)
            throw std::runtime_error("Scene could not be loaded: " + name);
    }
    ~LoadedScene()
    {
        // simulation() is not used here because it throws when there is no simulation, and an
        // exception leaving a destructor ends the program.
        if (sofa::simulation::Simulation* s = sofa::simulation::getSimulation())
            s->unload(m_root);
    }
    // A copy would unload the same scene a second time.
    LoadedScene(const LoadedScene&) = delete;
    LoadedScene& operator=(const LoadedScene&) = delete;
    Node* root() const { return m_root.get(); }

private:
    Node::SPtr m_root;
};

void addTargets(Node* root, const korpo::TargetList& targets)
{
    unsigned int added = 0;
    for (const auto& t : targets.fixedBone) {
        qCDebug(morvaApp).noquote().nospace() << "Add target - FixedBone: " << t.name();
        // Starts as false so that a call that leaves the result untouched counts as a refusal.
        bool accepted = false;
        PythonScriptController_call(&accepted, root, "fixedBonesInteractor", "setBoneFixed", t.getBone(), true);
        if (accepted)
            ++added;
        else
            qCWarning(morvaApp).noquote().nospace() << "Target ignored: " << t.name();
    }
    for (const auto& t : targets.joint) {
        qCDebug(morvaApp).noquote().nospace() << "Add target - Joint: " << t.name();
        bool accepted = false;
        PythonScriptController_call(&accepted, root, "jointControllerInteractor", "addJointController",
                                    t.getJointName());
        // Without its controller a joint has nothing to receive the values, so none are sent.
        if (!accepted) {
            qCWarning(morvaApp).noquote().nospace() << "Target ignored: " << t.name();
            continue;
        }
        for (const auto& [dof, value] : t.getValue()) { // a map: ascending degree of freedom
            bool valueAccepted = false;
            PythonScriptController_call(&valueAccepted, root, "jointControllerInteractor", "setTarget",
                                        t.getJointName(), static_cast<unsigned int>(dof), static_cast<double>(value));
            if (!valueAccepted)
                qCWarning(morvaApp).noquote().nospace()
                    << "Target value ignored: " << t.name() << " - " << dof << ":" << value;
        }
        // Counts the joint once its controller is accepted, whatever became of its values: a joint
        // with three values, one of them ignored, still adds 1.
        ++added;
    }
    qCInfo(morvaApp).noquote().nospace() << INFO << "Added targets: " << added << "/" << targets.size();
}

// The scene ends the loop by clearing animate_; the limits only catch a scene that does not. They
// are checked before a step: with maxIterations 2, two steps run, and the loop throws only if the
// scene is still animating after the second.
void animateUntilStopped(Node* root, const PhysPosiLimits& limits)
{
    // A steady clock keeps the time limit independent of changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    root->animate_.setValue(true);
    unsigned int steps = 0;
    while (root->animate_.getValue()) {
        if (steps >= limits.maxIterations)
            throw std::runtime_error("Positioning stopped: the scene did not stop by itself within " +
                                     std::to_string(limits.maxIterations) + " iterations");
        // Time is checked between steps only, so one long step can run past maxSeconds before the
        // exception comes.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() > limits.maxSeconds) {
            std::ostringstream text;
            text << "Positioning stopped: the scene did not stop by itself within " << limits.maxSeconds << " s";
            throw std::runtime_error(text.str());
        }
        // With a step of 0.0 SOFA takes the time step set in the scene.
        simulation().animate(root, 0.0);
        ++steps;
    }
}

} // namespace

void physPosiDeform(Project& project, const korpo::TargetList& targets)
{
    physPosiDeform(project, targets, PhysPosiLimits());
}

void physPosiDeform(Project& project, const korpo::TargetList& targets, const PhysPosiLimits& limits)
{
    sofaMorva::setProject(project);
    {
        // The inner block unloads the preparation scene before the positioning scene is loaded.
        LoadedScene prepare("scenePrepareDeforming.py");
        simulation().init(prepare.root());
    }
    LoadedScene scene("scenePositioning.py");
    Node* root = scene.root();
    simulation().init(root);

    // The targets are in place before the first step, so the whole animation works towards them.
    addTargets(root, targets);
    qCInfo(morvaApp).noquote().nospace() << START << "Deformation...";
    PythonScriptController_call(nullptr, root, "simulationControlInteractor", "setAllNodesActivated", false);
    // animateUntilStopped relies on this: a scene that does not stop itself would run into a limit
    // and throw.
    PythonScriptController_call(nullptr, root, "simulationControlInteractor", "setAutoStop", true);

    animateUntilStopped(root, limits);

    // Read before the extra step below, so the log describes the positioning run alone. The zeros
    // are what gets logged if a call leaves its result untouched.
    unsigned int iterations = 0;
    double velocity = 0.0;
    PythonScriptController_call(&iterations, root, "simulationControlInteractor", "getNbIteration");
    PythonScriptController_call(&velocity, root, "simulationControlInteractor", "getMaxCartesianVelocity");
    qCInfo(morvaApp).noquote().nospace() << DONE << " - iterations: " << iterations
                                         << " - max dof velocity: " << velocity;

    PythonScriptController_call(nullptr, root, "simulationControlInteractor", "setAllNodesActivated", true);
    // One more step with all nodes active again, so that nodes switched off during positioning
    // take part before the export events are sent.
    simulation().animate(root, 0.0);

    const sofa::core::ExecParams* params = sofa::core::ExecParams::defaultInstance();
    sofa::core::objectmodel::GUIEvent exportFull("", "exportFullModel", "");
    root->propagateEvent(params, &exportFull);
    sofa::core::objectmodel::GUIEvent exportEntities("", "exportEntities", "");
    root->propagateEvent(params, &exportEntities);
    qCInfo(morvaApp).noquote().nospace() << INFO << "Model updated";
}

} // namespace morva
