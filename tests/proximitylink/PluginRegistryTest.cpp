// The plugin loaded by name: its entry points and its registrations, in order.
#include "sofa/core/ObjectFactory.h"
#include "sofa/helper/system/PluginManager.h"
#include "sofa/simulation/Node.h"

#include <gtest/gtest.h>

using namespace sofa;

namespace {
// One expected registration. Comparing the factory with these rows checks both the content of each
// entry and its position.
struct Registration
{
    const char* className;
    const char* templateName;
    // Says whether this template is used when a scene names none. ClosestKeepPositiveEngine has
    // false here, and the scene test below expects its creation without a template to fail.
    bool isDefault;
    const char* description;
    // Kept last with a default so that the engine rows can leave it out; the mappings and the
    // force field spell out their own.
    const char* nameSpace = "sofa::component::engine";
};

// Table order.
const Registration kRegistry[] = {
    {"DistanceToMeshMapping", "Vec3d,Vec1d", false, "Compute the oriented distances between two meshes",
     "sofa::component::mapping"},
    {"DistanceToMeshMultiMapping", "Vec3d,Vec1d", false, "Compute the oriented distances between two meshes",
     "sofa::component::mapping"},
    {"ProjectionToMeshMapping", "Vec3d,Vec3d", false, "Projects points on a mesh", "sofa::component::mapping"},
    {"ProjectionToMeshMultiMapping", "Vec3d,Vec3d", false, "Projects points on a mesh", "sofa::component::mapping"},
    {"PenetrationForceField", "Vec1d", true, "piece-wise linear stiffness for oriented distances",
     "sofa::component::forcefield"},
    {"ClosestPointEngine", "Vec3d", true, "For each source point, computes the closest point in targets"},
    {"ProjectionToMeshEngine", "Vec3d", false, "Projects points on a mesh (1-ring neighbours of the closest point)"},
    {"ProjectionToVertexPlaneEngine", "Vec3d", false,
     "Projects points on planes defined by closest mesh vertex and its normal"},
    {"RayMeshIntersectionEngine", "Vec3d", true,
     "Compute closest intersection on a mesh given origins and ray directions"},
    {"PreciseProjectionToMeshEngine", "Vec3d", true, "Projects points on a mesh (all primitives are tested)"},
    {"TargetFromProjectionEngine", "Vec3d", true,
     "compute target positions, given barycentric coordinates from closest struct data"},
    {"TargetInterpolationEngine", "Vec3d", true, "linearly interpolate target positions"},
    {"ClosestPointInterpolationEngine", "Vec3d", false,
     "Interpolate pointData values, given barycentric coordinates from closest struct data"},
    {"ClosestRejectROIEngine", "Vec3d", false, "ClosestRejectROIEngine"},
    {"ClosestKeepNSmallestEngine", "Vec3d", false, "ClosestKeepNSmallestEngine"},
    {"ClosestKeepPositiveEngine", "Vec3d", false, "ClosestKeepPositiveEngine"},
    {"ClosestKeepNegativeEngine", "Vec3d", false, "ClosestKeepNegativeEngine"},
    {"ValidPairEngine", "", false, "ValidPairEngine"},
};
} // namespace

class ProximityLinkPlugin : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, not before each one, so the tests share one
    // loaded plugin and the same global factory.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(helper::system::PluginManager::getInstance().loadPlugin("ProximityLink"));
    }
};

TEST_F(ProximityLinkPlugin, EntryPoints)
{
    auto* p = helper::system::PluginManager::getInstance().getPlugin("ProximityLink");
    // Stops the test here, since each check below dereferences the pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->moduleName(), "ProximityLink");
    EXPECT_EQ(p->moduleDescription(), "Proximity link");
    EXPECT_EQ(p->moduleLicense(), "private");
    EXPECT_EQ(p->moduleVersion(), "0.1");
    EXPECT_EQ(p->moduleComponentList(), ""); // not the list of components
    p->initExternalModule();                 // later calls do nothing
}

TEST_F(ProximityLinkPlugin, RegistryInTableOrder)
{
    auto* factory = core::ObjectFactory::getInstance();
    std::vector<std::string> expectedOrder;
    for (const Registration& r : kRegistry) {
        expectedOrder.push_back(r.className);
        auto entry = factory->findEntry(r.className);
        // Ends the whole test at the first unknown class, because the next lines dereference the
        // entry; the order check at the end is then not reached.
        ASSERT_TRUE(entry) << r.className;
        EXPECT_EQ(entry->description, r.description) << r.className;
        // Comparing with a list of one element also fails when a class has gained a second
        // template instantiation.
        EXPECT_EQ(entry->templates, std::vector<std::string>{r.templateName}) << r.className;
        EXPECT_EQ(entry->defaultTemplate, r.isDefault ? r.templateName : "") << r.className;
        // The namespace is read from the class behind the creator of this very template, so the
        // check goes through the registered creator and not just the entry's texts.
        EXPECT_EQ(entry->creatorMap.at(r.templateName)->getClass()->namespaceName, r.nameSpace) << r.className;
    }
    // Compares whole lists: a class missing from the table, an extra row or two swapped rows all
    // fail. A new component therefore has to be added to the table at the position where it
    // registers.
    EXPECT_EQ(factory->getClassNamesOfTarget("ProximityLink"), expectedOrder);
}

TEST_F(ProximityLinkPlugin, SceneCreatesComponentsByClassName)
{
    auto root = simulation::Node::create("root");
    struct Case
    {
        const char* type;
        const char* templ;
        bool created;
    };
    // The cases pair classes with and without a default template. DistanceToMeshMapping is refused
    // when no template is given and created with "Vec3d,Vec1d", while PenetrationForceField falls
    // back on its default Vec1d.
    for (const Case& c : {Case{"TargetInterpolationEngine", "", true}, Case{"ClosestKeepPositiveEngine", "", false},
                          Case{"ClosestKeepPositiveEngine", "Vec3d", true}, Case{"ValidPairEngine", "", true},
                          Case{"PenetrationForceField", "", true}, Case{"DistanceToMeshMapping", "", false},
                          Case{"DistanceToMeshMapping", "Vec3d,Vec1d", true}, Case{"ClosestPointEngine", "", true}}) {
        core::objectmodel::BaseObjectDescription desc("e", c.type);
        // Set only when the case has a template, so the other cases test a missing attribute and
        // not one that is present but empty.
        if (*c.templ)
            desc.setAttribute("template", c.templ);
        auto obj = core::ObjectFactory::CreateObject(root.get(), &desc);
        // A refused creation is an expected outcome here: it shows as a null pointer, which is why
        // the class name is checked only for created objects.
        EXPECT_EQ(obj != nullptr, c.created) << c.type << " <" << c.templ << ">";
        if (obj) {
            EXPECT_EQ(obj->getClassName(), c.type);
        }
    }
}
