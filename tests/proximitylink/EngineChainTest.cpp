// Filters and the target engine connected by links in a scene graph, updating end to end.
#include "TestRecords.h"
#include "proximitylink/engine/ClosestKeepNSmallestEngine.h"
#include "proximitylink/engine/ClosestKeepPositiveEngine.h"
#include "proximitylink/engine/TargetFromProjectionEngine.h"
#include "proximitylink/engine/ValidPairEngine.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/simulation/Node.h"

#include <gtest/gtest.h>

using namespace sofa;
using namespace proximitytest;
using component::IndexList;
using component::VecIndexPair;

namespace {
// Builds a small scene graph in which two filters narrow down closest-pair records and a target
// engine turns the surviving pairs into moved points. The engines are connected by link attributes
// alone, so the records set on the first filter flow through the others when a result is read.
// Step counts of the timer show how often the target engine really ran.
core::objectmodel::BaseObject* create(simulation::Node* node, const std::string& type, const std::string& name,
                                      std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    core::objectmodel::BaseObjectDescription desc(name, type);
    for (const auto& a : attributes)
        desc.setAttribute(a.first, a.second);
    auto obj = core::ObjectFactory::CreateObject(node, &desc);
    EXPECT_TRUE(obj) << type;
    // The local smart pointer ends here, so callers rely on the node to keep the object alive.
    return obj.get();
}
} // namespace

TEST(ProximityEngineChain, LinkedEnginesUpdateEndToEndOncePerChange)
{
    auto root = simulation::Node::create("root");
    auto child = root->createChild("targets");
    // The target engine is created first: its links wait for the filters.
    auto* target = create(child.get(), "TargetFromProjectionEngine", "target",
                          {{"source", "0 0 0 1 1 1 2 2 2"},
                           {"closests", "@../positive.closests"},
                           {"indexPairs", "@../positive.indexPairs"},
                           {"validPairs", "@../smallest.output"}});
    auto* positive = create(root.get(), "ClosestKeepPositiveEngine", "positive",
                            {{"template", "Vec3d"}, {"indexPairs", "0 0 1 1 2 2 0 3"}});
    // Takes both the records and the positive pairs from the first filter, so "smallest" chooses
    // among pairs that filter has already passed.
    create(root.get(), "ClosestKeepNSmallestEngine", "smallest",
           {{"template", "Vec3d"},
            {"closests", "@positive.input"},
            {"indexPairs", "@positive.indexPairs"},
            {"validPairs", "@positive.output"},
            {"keepNSmallest", "2"},
            {"bilateral", "false"}});
    auto* pairs = create(root.get(), "ValidPairEngine", "pairs",
                         {{"input", "@positive.indexPairs"}, {"validPairs", "@smallest.output"}});

    // The cast holds because the object was created with the template Vec3d; records refers to the
    // engine's own input, so setting it later marks everything downstream as changed.
    auto& records =
        static_cast<component::engine::ClosestKeepPositiveEngine<defaulttype::Vec3dTypes>*>(positive)->d_input;
    // Pair k moves source pairs[k][0] by -dist * u = (0, 0, dist).
    records.setValue(
        {rec(4, Vec3d(0, 0, -1)), rec(-1, Vec3d(0, 0, -1)), rec(2, Vec3d(0, 0, -1)), rec(1, Vec3d(0, 0, -1))});

    // The counts are shared, so they are reset before the first update.
    helper::AdvancedTimer::resetStepCounts();
    root->init();
    const auto* targets = target->findData("targets");
    // Positive pairs 0, 2, 3; the two smallest are 3 (dist 1) and 2 (dist 2).
    EXPECT_EQ(targets->getValueString(), "0 0 1 1 1 1 2 2 4");
    EXPECT_EQ(target->findData("indices")->getValueString(), "0 2");
    // Pair 3 is (0, 3) and pair 2 is (2, 2), written one after the other.
    EXPECT_EQ(pairs->findData("output")->getValueString(), "0 3 2 2");
    EXPECT_EQ(helper::AdvancedTimer::stepCount("TargetFromProjectionEngine"), 1u);

    // Now pairs 0, 1 and 3 are positive, and the two smallest are 1 (dist 3) and 0 (dist 4).
    // Source 0 moves to z = 4 and source 1 to 1 + 3 = 4, while source 2 stays in place.
    records.setValue(
        {rec(4, Vec3d(0, 0, -1)), rec(3, Vec3d(0, 0, -1)), rec(-2, Vec3d(0, 0, -1)), rec(5, Vec3d(0, 0, -1))});
    EXPECT_TRUE(targets->isDirty());
    EXPECT_EQ(targets->getValueString(), "0 0 4 1 1 4 2 2 2");
    // A second read without a change must not run the engine again, which the final count of 2
    // confirms.
    EXPECT_EQ(targets->getValueString(), "0 0 4 1 1 4 2 2 2");
    EXPECT_EQ(target->findData("indices")->getValueString(), "0 1");
    EXPECT_EQ(helper::AdvancedTimer::stepCount("TargetFromProjectionEngine"), 2u);
}
