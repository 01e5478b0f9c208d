/*
 * Drives a scene through its life: load picks a loader by file name, init prepares the graph,
 * animate advances it, reset returns it to time zero, and unload takes it down. The current
 * Simulation is a single owned instance, replaced through setSimulation. The functions in graph
 * set up the XML loader and release that instance again.
 */
#include "sofa/simulation/Simulation.h"
#include "sofa/core/behavior/BaseAnimationLoop.h"
#include "sofa/helper/logging/Messaging.h"
#include "sofa/simulation/AnimateEvents.h"
#include "sofa/simulation/SceneLoaderFactory.h"
#include "sofa/simulation/graph/init.h"

#include <memory>

namespace sofa {
namespace simulation {

Simulation::~Simulation() = default;

Node::SPtr Simulation::createNewGraph(const std::string& name)
{
    return Node::create(name);
}

Node::SPtr Simulation::createNewNode(const std::string& name)
{
    return Node::create(name);
}

Node::SPtr Simulation::load(const std::string& filename)
{
    SceneLoader* loader = SceneLoaderFactory::getInstance()->getEntryFileName(filename);
    if (!loader) {
        msg_error("Simulation") << "Cannot load " << filename << ": no scene loader for this kind of file.";
        return nullptr;
    }
    Node::SPtr root = loader->load(filename);
    if (!root)
        msg_error("Simulation") << "Scene " << filename << " could not be loaded.";
    return root;
}

void Simulation::init(Node* root)
{
    if (root)
        root->init(core::ExecParams::defaultInstance());
}

void Simulation::animate(Node* root, double dt)
{
    if (!root)
        return;
    // A step of zero or less selects the root's own dt, which is 0.01 unless the scene changes it.
    const double step = dt > 0.0 ? dt : root->getDt();
    const core::ExecParams* params = core::ExecParams::defaultInstance();
    AnimateBeginEvent begin(step);
    root->propagateEvent(params, &begin);
    if (auto* loop = root->get<core::behavior::BaseAnimationLoop>())
        loop->step(params, step);
    // Time moves on after the loop and before the end event: from 0 with a step of 0.01, begin
    // handlers see 0 and end handlers 0.01. Without an animation loop the events and the time
    // still advance.
    root->setTime(root->getTime() + step);
    AnimateEndEvent end(step);
    root->propagateEvent(params, &end);
}

void Simulation::reset(Node* root)
{
    if (!root)
        return;
    // Set first, so objects already see time zero in their reset.
    root->setTime(0.0);
    root->reset(core::ExecParams::defaultInstance());
}

void Simulation::unload(Node::SPtr root)
{
    if (!root)
        return;
    // Has to come before clear, which detaches the objects without telling them.
    root->cleanup(core::ExecParams::defaultInstance());
    root->clear();
}

namespace {
std::unique_ptr<Simulation>& current()
{
    static std::unique_ptr<Simulation> s;
    return s;
}
} // namespace

// Takes ownership and destroys the previous simulation. Passing the current one again is ignored,
// since reset would delete the very object it is given.
void setSimulation(Simulation* s)
{
    if (current().get() != s)
        current().reset(s);
}

Simulation* getSimulation()
{
    return current().get();
}

namespace graph {
namespace {
// Two flags are needed because before the first init the library is neither initialised nor
// cleaned up.
bool s_initialized = false;
bool s_cleanedUp = false;
} // namespace

void init()
{
    if (s_initialized)
        return;
    s_initialized = true;
    s_cleanedUp = false;
    SceneLoaderFactory* f = SceneLoaderFactory::getInstance();
    // cleanup leaves the registered loaders in place, so this test keeps a later init from adding
    // a second XML loader.
    if (!f->getEntryFileName("scene.scn"))
        f->addEntry(std::make_unique<SceneLoaderXML>());
}

bool isInitialized()
{
    return s_initialized;
}

void cleanup()
{
    if (s_cleanedUp)
        return;
    setSimulation(nullptr);
    s_cleanedUp = true;
    s_initialized = false;
}

bool isCleanedUp()
{
    return s_cleanedUp;
}

} // namespace graph
} // namespace simulation
} // namespace sofa
