// The SofaMorva plugin: entry points, registrations, shared project, entity functions, loader and
// exporter, on the sample project.
#include "SofaMorvaTestSupport.h"

#include "core/Project.h"
#include "sofamorva/MorvaExporter.h"
#include "sofamorva/MorvaMeshLoader.h"
#include "deformation/SofaMorvaProject.h"

#include "korpo/EnvironmentModels.h"
#include "korpo/HumanBodyModel.h"

#include "sofa/component/container/MechanicalObject.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/core/objectmodel/BaseObjectDescription.h"
#include "sofa/core/objectmodel/GUIEvent.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"
#include "sofa/helper/system/PluginManager.h"
#include "sofa/simulation/Node.h"

#include "TestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

using namespace morva;
using sofa::component::loader::MorvaMeshLoader;
using sofa::core::objectmodel::New;
using sofa::defaulttype::Vec3d;
using sofa::helper::logging::Message;
using sofa::helper::logging::RecordingMessageHandler;
namespace fs = std::filesystem;

namespace {

// Gives each test a freshly read sample project, registered as the shared one that loaders and
// exporters look up, and an empty scene root. Tests may therefore change node coordinates without
// affecting one another.
class SofaMorvaPlugin : public ::testing::Test
{
protected:
    // GoogleTest runs this before it constructs the first fixture, so the host is started by the
    // time `root` is created.
    static void SetUpTestSuite() { sofamorvatest::startHost(); }
    void SetUp() override
    {
        project = std::make_unique<Project>();
        project->read(sofamorvatest::sampleProject());
        // The shared project is this very object, not a copy, so it has to stay alive while
        // components use it.
        sofaMorva::setProject(*project);
    }
    // Destroys the project ahead of `root` and the components in it, which go with the fixture
    // afterwards.
    void TearDown() override { project.reset(); }

    // Dereferences `project`, so it must not be called once a test has reset it.
    korpo::HumanBodyModel& model() { return project->model(); }
    // A loader in its own node, set up by `setUp` and initialised (which loads).
    template <class F>
    MorvaMeshLoader::SPtr loaded(F&& setUp)
    {
        auto loader = New<MorvaMeshLoader>();
        // The selectors have to be set before init(), because that is when they are read. Loaders
        // from earlier calls stay in the same root until the test ends.
        setUp(*loader);
        root->addObject(loader);
        loader->init();
        return loader;
    }

    std::unique_ptr<Project> project;
    sofa::simulation::Node::SPtr root = sofa::simulation::Node::create("root");
};

// Returns a reference on purpose: the tests take begin() and end() from two separate calls, and
// with a returned copy these would belong to different vectors. The content changes if the loader
// loads again.
const std::vector<unsigned int>& ids(const MorvaMeshLoader& l)
{
    return l.d_positionId.getValue();
}

} // namespace

TEST_F(SofaMorvaPlugin, EntryPointsAndRegistrations)
{
    auto& pm = sofa::helper::system::PluginManager::getInstance();
    // The plugin must be loaded before its description can be fetched and before the factory is
    // asked for its components.
    ASSERT_TRUE(pm.loadPlugin("SofaMorva"));
    sofa::helper::system::Plugin* p = pm.getPlugin("SofaMorva");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->moduleName(), "SofaMorva");
    EXPECT_EQ(p->moduleVersion(), "0.1");
    EXPECT_EQ(p->moduleLicense(), "LGPL");
    EXPECT_EQ(p->moduleDescription(),
              "This module provides components to do the link between the morva application and a sofa simulation");
    EXPECT_EQ(p->moduleComponentList(), "MorvaMeshLoader, MorvaExporter");

    auto* factory = sofa::core::ObjectFactory::getInstance();
    ASSERT_TRUE(factory->hasCreator("MorvaMeshLoader"));
    ASSERT_TRUE(factory->hasCreator("MorvaExporter"));
    // The empty entry leaves the template attribute unset and checks that Vec3d is the default.
    for (const char* tmpl : {"", "Vec3d", "Vec3f"}) {
        sofa::core::objectmodel::BaseObjectDescription desc("e", "MorvaExporter");
        if (*tmpl)
            desc.setAttribute("template", tmpl);
        auto obj = sofa::core::ObjectFactory::CreateObject(root.get(), &desc);
        // Stops here on a failed creation, since the next lines dereference the object.
        ASSERT_TRUE(obj) << tmpl;
        EXPECT_EQ(obj->getTemplateName(), *tmpl ? tmpl : "Vec3d");
        // SOFA passes events to listening objects, so without this flag the exporter would not
        // react to its GUI event.
        EXPECT_TRUE(obj->f_listening.getValue());
    }
}

TEST_F(SofaMorvaPlugin, SharedProjectIsForgottenWhenTheProjectDies)
{
    EXPECT_EQ(&sofaMorva::project(), project.get());
    // Destroying the project has to clear the shared pointer by itself; nothing here unregisters
    // it. The later reset in TearDown then has nothing left to do.
    project.reset();
    EXPECT_FALSE(sofaMorva::hasProject());
    EXPECT_EQ(test::thrownMessage([] { sofaMorva::project(); }), "SofaMorva: no project set");
    // a loader then reports it and loads nothing
    RecordingMessageHandler messages;
    // The whole model is selected so that the missing project is the sole reason for loading
    // nothing. Without a selection the loader would report that there is nothing to load.
    auto l = loaded([](MorvaMeshLoader& l) { l.d_loadModel.setValue(true); });
    EXPECT_TRUE(l->d_positions.getValue().empty());
    EXPECT_EQ(messages.count(Message::Error, "no project set"), 1u);
}

TEST_F(SofaMorvaPlugin, LoaderSelectorsGiveTheirNodesAndElements)
{
    const korpo::FEModel& fem = model().fem();
    const auto& femur = model().metadata().entity("Left_femur");
    const auto& landmark = model().metadata().landmark("Head_center_of_left_femur");

    // the whole model: every element, each node once
    auto whole = loaded([](MorvaMeshLoader& l) { l.d_loadModel.setValue(true); });
    // Comparing hexahedra with all 3D elements, and quads with all 2D ones, holds because the
    // sample's solids and shells are of these kinds.
    EXPECT_EQ(whole->d_hexahedra.getValue().size(), fem.getElements3D().size());
    EXPECT_EQ(whole->d_quads.getValue().size(), fem.getElements2D().size());
    EXPECT_EQ(whole->d_edges.getValue().size(), fem.getElements1D().size());
    // A node listed twice would make the set smaller than the list.
    EXPECT_EQ(std::set<unsigned int>(ids(*whole).begin(), ids(*whole).end()).size(), ids(*whole).size());
    // Checks every 97th node to keep the test short. Entry i of the positions must belong to entry
    // i of the ids, and the coordinates are compared exactly because both sides are doubles.
    for (std::size_t i = 0; i < ids(*whole).size(); i += 97) {
        const Eigen::Vector3d p = fem.getNode(ids(*whole)[i]).get();
        EXPECT_EQ(whole->d_positions.getValue()[i], Vec3d(p.x(), p.y(), p.z()));
    }
    // one entity: its solids and its nodes
    auto bone = loaded([](MorvaMeshLoader& l) { l.d_entityNames.setValue({"Left_femur"}); });
    std::size_t solids = 0;
    for (korpo::Id g : femur.get_groupElement3D())
        solids += fem.getGroupElements3D(g).size();
    EXPECT_EQ(bone->d_hexahedra.getValue().size(), solids);
    const korpo::VId femurNodes = femur.getNodeIdVec(fem);
    // Compared as sets, so the order of an entity's nodes is left open here. The envelope and
    // landmark checks below compare vectors, where order matters.
    EXPECT_EQ(std::set<unsigned int>(ids(*bone).begin(), ids(*bone).end()),
              std::set<unsigned int>(femurNodes.begin(), femurNodes.end()));
    // its envelope: faces only, the envelope nodes in envelope order
    auto env = loaded([](MorvaMeshLoader& l) {
        l.d_entityNames.setValue({"Left_femur"});
        l.d_envelopOnly.setValue(true);
    });
    EXPECT_TRUE(env->d_hexahedra.getValue().empty());
    // The loader sorts envelope faces into quads and triangles, so their sum is what must match.
    EXPECT_EQ(env->d_quads.getValue().size() + env->d_triangles.getValue().size(),
              femur.getEnvelopElements(fem).size());
    const korpo::VId& envNodes = femur.getEnvelopNodes(fem);
    EXPECT_EQ(ids(*env), std::vector<unsigned int>(envNodes.begin(), envNodes.end()));
    // a landmark: its nodes, no elements
    auto lm = loaded([](MorvaMeshLoader& l) { l.d_landmarkName.setValue("Head_center_of_left_femur"); });
    EXPECT_EQ(ids(*lm), std::vector<unsigned int>(landmark.get_node().begin(), landmark.get_node().end()));
    EXPECT_TRUE(lm->d_quads.getValue().empty() && lm->d_hexahedra.getValue().empty());
    // all nodes, ascending
    auto all = loaded([](MorvaMeshLoader& l) { l.d_loadAllNodes.setValue(true); });
    EXPECT_EQ(ids(*all).size(), fem.getNodes().size());
    EXPECT_TRUE(std::is_sorted(ids(*all).begin(), ids(*all).end()));
    EXPECT_TRUE(all->d_hexahedra.getValue().empty());
    // two entities sharing the skin's nodes: each node once
    auto limb = loaded([](MorvaMeshLoader& l) {
        // The skin's nodes are also corners of the flesh solids, so simply joining the two node
        // lists would repeat them.
        l.d_entityNames.setValue({"Flesh_of_left_lower_limb", "Skin_of_left_lower_limb"});
    });
    EXPECT_EQ(std::set<unsigned int>(ids(*limb).begin(), ids(*limb).end()).size(), ids(*limb).size());
    EXPECT_FALSE(limb->d_quads.getValue().empty());
    // loading again gives the same result
    const auto first = limb->d_positions.getValue();
    // `first` is a copy, so it survives the second load. A loader that appended instead of
    // starting afresh would return twice as many positions.
    limb->init();
    EXPECT_EQ(limb->d_positions.getValue(), first);
}

TEST_F(SofaMorvaPlugin, LoaderRefusalsAndEmptySelections)
{
    RecordingMessageHandler messages;
    // an empty entity list is a selection: nothing loads, even with loadModel
    auto none = loaded([](MorvaMeshLoader& l) {
        l.d_entityNames.setValue({});
        l.d_loadModel.setValue(true);
    });
    EXPECT_TRUE(none->canLoad());
    EXPECT_TRUE(none->d_positions.getValue().empty());
    // an unknown entity, landmark or environment: not loadable, silently
    for (auto set : std::vector<std::function<void(MorvaMeshLoader&)>>{
             [](MorvaMeshLoader& l) {
                 // One known and one unknown name: the whole selection is refused, and the femur
                 // is not loaded on its own.
                 l.d_entityNames.setValue({"Left_femur", "No_such_bone"});
             },
             [](MorvaMeshLoader& l) { l.d_landmarkName.setValue("No_such_landmark"); },
             [](MorvaMeshLoader& l) { l.d_environmentName.setValue("No_such_environment"); }}) {
        auto l = loaded(set);
        EXPECT_FALSE(l->canLoad());
        EXPECT_TRUE(l->d_positions.getValue().empty());
    }
    // The recorder collects messages from all loaders so far, so this has to be checked before the
    // next loader, which is expected to report an error.
    EXPECT_EQ(messages.count(Message::Error), 0u);
    // nothing selected
    auto nothing = loaded([](MorvaMeshLoader&) {});
    // An untouched loader differs from one given an empty list: here no selector was set at all,
    // and that is reported.
    EXPECT_EQ(messages.count(Message::Error, "canLoad(): nothing to load"), 1u);
    EXPECT_TRUE(nothing->d_positions.getValue().empty());
}

TEST_F(SofaMorvaPlugin, LoaderTakesAnEnvironmentModelWithItsPlacement)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("sofamorva-env-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before addEnvironment() reads it. The columns have fixed widths, 8 characters for ids and 16
    // for coordinates, so the spaces in these strings matter.
    std::ofstream(dir / "plate.k") << "*KEYWORD\n*NODE\n"
                                   << "       1             0.0             0.0             0.0\n"
                                   << "       2            10.0             0.0             0.0\n"
                                   << "       3            10.0            10.0             0.0\n"
                                   << "       4             0.0            10.0             0.0\n"
                                   << "*ELEMENT_SHELL\n       1       1       1       2       3       4\n*END\n";
    const fs::path rules = fs::path(sofamorvatest::sampleProject()).parent_path() / "sample_format.xml";
    project->addEnvironment("plate", (dir / "plate.k").string(), rules.string(), units::Length::mm);
    auto env = loaded([](MorvaMeshLoader& l) { l.d_environmentName.setValue("plate"); });
    EXPECT_EQ(env->d_positions.getValue().size(), 4u);
    EXPECT_EQ(env->d_quads.getValue().size(), 1u);
    // Index 2 is node 3 of the deck. Read as millimetres and with no placement set, it must keep
    // its coordinates.
    EXPECT_EQ(env->d_positions.getValue()[2], Vec3d(10, 10, 0));
    fs::remove_all(dir);
}

TEST_F(SofaMorvaPlugin, RigidDescriptionOfABoxBone)
{
    // Left_femur is a closed box 30 x 30 x 360 mm around (0, 90, 720)
    const double density = 1e-6, m = density * 30 * 30 * 360;
    const std::vector<double> r = sofaMorva::generateRigid(model(), "Left_femur", density);
    // The loop below reads indices up to 16, so a shorter result has to stop the test.
    ASSERT_EQ(r.size(), 17u);
    // A solid box has the moment m / 12 * (a² + b²) about an axis, with a and b the sides across
    // it. The mass is 1e-6 * 324000 = 0.324, which gives 48.6 about the long axis and 3523.5 about
    // the two others.
    const double along = m / 12 * (30 * 30 + 30 * 30), across = m / 12 * (30 * 30 + 360 * 360);
    // Order of the values: mass, centre of mass, the three principal moments from smallest to
    // largest, the rotation as four numbers, then the inertia tensor's upper triangle as xx, xy,
    // xz, yy, yz, zz. The long axis is z, so the small moment comes first among the principal ones
    // but last in the tensor.
    const double expected[17] = {m, 0, 90, 720, along, across, across, 0, 0, 0, 1, across, 0, 0, across, 0, along};
    for (int i = 0; i < 17; ++i) {
        // Two principal moments are equal, so the axes across the bone are not unique and several
        // rotations are valid. The entries of `expected` at 7 to 10 are not compared.
        if (i >= 7 && i <= 10)
            continue; // the rotation, checked below
        // The tolerance is relative above 1 and absolute below it: about 3.5e-6 for the moment
        // 3523.5, and 1e-9 for the zeros.
        EXPECT_NEAR(r[std::size_t(i)], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i]))) << i;
    }
    // the rotation is a unit quaternion turning the smallest principal axis onto z
    EXPECT_NEAR(r[7] * r[7] + r[8] * r[8] + r[9] * r[9] + r[10] * r[10], 1.0, 1e-12);
}

TEST_F(SofaMorvaPlugin, EntityNodesIndexFollowsTheGroupOrder)
{
    // node set 1 is a ring of trunk skin nodes
    const std::vector<unsigned int> idx = sofaMorva::getEntityNodesIndex("Skin_of_trunk", 1);
    const korpo::VId& group = model().fem().getGroupNode(1).get();
    const korpo::VId& env = model().metadata().entity("Skin_of_trunk").getEnvelopNodes(model().fem());
    ASSERT_EQ(idx.size(), group.size());
    // Each index is a place in the envelope's node list, not a node id, so looking it up there
    // must give back the group's node at the same place.
    for (std::size_t i = 0; i < idx.size(); ++i)
        EXPECT_EQ(env[idx[i]], group[i]);
    // The pattern leaves open which node is named, since that depends on the first one found
    // missing.
    EXPECT_THAT(
        test::thrownMessage([] { sofaMorva::getEntityNodesIndex("Left_femur", 1); }),
        ::testing::MatchesRegex("Missing node [0-9]+ in the envelope of entity Left_femur, included in group 1"));
}

TEST_F(SofaMorvaPlugin, ExporterWritesItsPositionsOnItsOwnEvent)
{
    typedef sofa::component::container::MechanicalObject<sofa::defaulttype::Vec3dTypes> MO;
    typedef sofa::component::misc::MorvaExporter<sofa::defaulttype::Vec3dTypes> Exporter;
    auto loader = loaded([](MorvaMeshLoader& l) { l.d_entityNames.setValue({"Left_tibia"}); });
    auto mo = New<MO>();
    root->addObject(mo);
    // Links the data as a chain: loader positions feed the mechanical state, and that feeds the
    // exporter. The ids go straight from loader to exporter, so the state must keep the loader's
    // node order for id i to match position i.
    mo->x.setParent(&loader->d_positions);
    auto exporter = New<Exporter>();
    exporter->d_positions.setParent(&mo->x);
    exporter->d_positionsId.setParent(&loader->d_positionId);
    exporter->d_guiEventName.setValue("exportFullModel");
    root->addObject(exporter);
    // Keeps a copy of every node's coordinates, because the export overwrites them in the model.
    std::map<korpo::Id, Eigen::Vector3d> before;
    for (const auto& n : model().fem().getNodes())
        before[n->getId()] = n->get();

    // the simulated state moves the tibia by (1, 2, 3)
    auto x = mo->x.getValue();
    for (Vec3d& p : x)
        p += Vec3d(1, 2, 3);
    // Setting the state marks the linked exporter input as outdated, so the exporter sees the
    // moved positions when it next reads them.
    mo->x.setValue(x);
    // The second argument is the name the exporter compares with d_guiEventName; another name must
    // leave the model untouched.
    sofa::core::objectmodel::GUIEvent other("", "exportEntities", "");
    root->propagateEvent(sofa::core::ExecParams::defaultInstance(), &other);
    for (const auto& n : model().fem().getNodes())
        ASSERT_EQ(n->get(), before[n->getId()]);
    sofa::core::objectmodel::GUIEvent mine("", "exportFullModel", "");
    root->propagateEvent(sofa::core::ExecParams::defaultInstance(), &mine);
    const std::set<unsigned int> tibia(ids(*loader).begin(), ids(*loader).end());
    for (const auto& n : model().fem().getNodes()) {
        // The whole model is checked, so a write to a node outside the tibia fails too. Exact
        // comparison works because both sides add the same numbers in double precision.
        const Eigen::Vector3d expected =
            before[n->getId()] + (tibia.count(n->getId()) ? Eigen::Vector3d(1, 2, 3) : Eigen::Vector3d::Zero());
        ASSERT_EQ(n->get(), expected) << n->getId();
    }
}

TEST_F(SofaMorvaPlugin, ExporterWithMorePositionsThanIdsWritesTheCommonPart)
{
    typedef sofa::component::misc::MorvaExporter<sofa::defaulttype::Vec3fTypes> Exporter;
    RecordingMessageHandler messages;
    auto exporter = New<Exporter>();
    root->addObject(exporter);
    const sofa::defaulttype::Vec3f p(0.1f, 0.2f, 0.3f);
    // Five positions against three ids: the first three pairs are written and the two surplus
    // positions have no target.
    exporter->d_positions.setValue({p, p, p, p, p});
    exporter->d_positionsId.setValue({1, 2, 3});
    // Copied before the update, as node 4 would be the next one if ids were simply counted on.
    const Eigen::Vector3d fourth = model().fem().getNode(4).get();
    // Called directly, so this test needs neither an event nor a listening exporter.
    exporter->updateMorvaModel();
    EXPECT_EQ(messages.count(Message::Error, "Size of positions and positionsId does not match"), 1u);
    for (korpo::Id id : {1u, 2u, 3u})
        EXPECT_EQ(model().fem().getNode(id).get(), Eigen::Vector3d(double(0.1f), double(0.2f), double(0.3f)));
    EXPECT_EQ(model().fem().getNode(4).get(), fourth);
}
