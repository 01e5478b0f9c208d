// Start-up and shutdown calls, animation and events through the graph.
#include "sofa/component/initComponents.h"
#include "sofa/core/objectmodel/GUIEvent.h"
#include "sofa/simulation/AnimateEvents.h"
#include "sofa/simulation/graph/DAGSimulation.h"
#include "sofa/simulation/graph/init.h"

#include <gtest/gtest.h>

using namespace sofa;
using core::objectmodel::New;
using simulation::Node;

namespace {

// Listener objects append here in call order. The test clears it before each phase it checks, so a
// comparison sees that phase alone.
std::vector<std::string> g_log;

class Listener : public core::objectmodel::BaseObject
{
    SOFA_CLASS(Listener, core::objectmodel::BaseObject)
public:
    void init() override { g_log.push_back("init " + getName()); }
    void bwdInit() override { g_log.push_back("bwdInit " + getName()); }
    void cleanup() override { g_log.push_back("cleanup " + getName()); }
    // Events other than these two types pass without an entry. std::to_string prints six decimals,
    // so a step of 0.25 is logged as "0.250000".
    void handleEvent(core::objectmodel::Event* e) override
    {
        if (auto* gui = dynamic_cast<core::objectmodel::GUIEvent*>(e))
            g_log.push_back(getName() + " " + gui->getValueName());
        else if (auto* begin = dynamic_cast<simulation::AnimateBeginEvent*>(e))
            g_log.push_back(getName() + " step " + std::to_string(begin->getDt()));
    }
};

// The name and the listening flag are set before the object joins the node. The test drops the
// returned pointer, and the node keeps the object alive.
core::sptr<Listener> listener(Node* node, const std::string& name, bool listening)
{
    auto l = New<Listener>();
    l->setName(name);
    l->f_listening.setValue(listening);
    node->addObject(l);
    return l;
}

} // namespace

TEST(SofaSimulation, StartUpAnimateEventsAndShutdown)
{
    simulation::graph::init();
    component::initComponentBase();
    component::initComponentCommon();
    component::initComponentGeneral();
    component::initComponentAdvanced();
    component::initComponentMisc();
    EXPECT_TRUE(component::componentLibrariesInitialized());
    simulation::setSimulation(new simulation::graph::DAGSimulation());
    simulation::Simulation* sim = simulation::getSimulation();
    ASSERT_NE(sim, nullptr);

    g_log.clear();
    Node::SPtr root = sim->createNewGraph("root");
    root->setDt(0.25);
    auto child = root->createChild("child");
    listener(root.get(), "a", true);
    listener(child.get(), "c", true);
    listener(root.get(), "b", false);
    sim->init(root.get());
    // Initialisation finishes a node's own objects before its children, so b comes before c
    // although c was added earlier. The backward pass is the exact reverse.
    EXPECT_EQ(g_log, (std::vector<std::string>{"init a", "init b", "init c", "bwdInit c", "bwdInit b", "bwdInit a"}));

    g_log.clear();
    sim->animate(root.get(), 0.0); // 0 means the scene's own step
    // b is missing because its listening flag is false. That flag affects events, not init or
    // cleanup, where b does appear.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a step 0.250000", "c step 0.250000"}));
    EXPECT_DOUBLE_EQ(root->getTime(), 0.25);

    g_log.clear();
    core::objectmodel::GUIEvent ev("", "exportFullModel", "");
    root->propagateEvent(core::ExecParams::defaultInstance(), &ev);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a exportFullModel", "c exportFullModel"}));

    EXPECT_FALSE(root->getAnimate());
    // findData reaches the field by its scene name and read parses text. The next line checks that
    // this is the same field as the member animate_.
    root->findData("animate")->read("1");
    EXPECT_TRUE(root->animate_.getValue());
    EXPECT_EQ(root->getObject("b")->getName(), "b");
    EXPECT_EQ(child->getPathName(), "/child");

    g_log.clear();
    sim->unload(root);
    // Unloading cleans the child node first, then the root's objects in the order they were added.
    // This differs from bwdInit, where b precedes a.
    EXPECT_EQ(g_log, (std::vector<std::string>{"cleanup c", "cleanup a", "cleanup b"}));
    // The test's own pointer keeps the root node alive after unload, so it can still be asked for
    // its now empty lists.
    EXPECT_TRUE(root->getChildren().empty());
    EXPECT_TRUE(root->getObjects().empty());

    // A file name with an unknown extension gives a null root instead of an exception.
    EXPECT_EQ(sim->load("scene.unknown"), nullptr);

    simulation::graph::cleanup();
    EXPECT_TRUE(simulation::graph::isCleanedUp());
    // The graph cleanup also clears the current simulation set above, so later code must set a new
    // one before using it.
    EXPECT_EQ(simulation::getSimulation(), nullptr);
}
