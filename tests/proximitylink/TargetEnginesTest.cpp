// Target and interpolation engines.
#include "TestRecords.h"
#include "proximitylink/engine/ClosestPointInterpolationEngine.h"
#include "proximitylink/engine/TargetFromProjectionEngine.h"
#include "proximitylink/engine/TargetInterpolationEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace sofa;
using namespace proximitytest;
using component::IndexList;
using component::VecIndexPair;
using core::objectmodel::New;
using defaulttype::Vec3dTypes;
typedef helper::vector<Vec3d> VecCoord;
typedef helper::vector<unsigned> VecIndex;

// A target is its source position plus the mean of -dist * u over the pairs that use it. Position
// 0 has offsets (1,0,0) and (3,0,0), mean (2,0,0), so (1,1,1) goes to (3,1,1).
TEST(TargetFromProjectionEngine, MeanOffsetPerSourcePosition)
{
    const VecCoord position{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    // -dist * u: (1,0,0), (3,0,0), (0,2,0).
    const VecClosestStruct closests{rec(1, Vec3d(-1, 0, 0)), rec(3, Vec3d(-1, 0, 0)), rec(2, Vec3d(0, -1, 0))};
    // Pair i belongs to record i, and its first number is the source position. Position 1 is in no
    // pair, so it keeps its place in every case.
    const VecIndexPair pairs{{0, 5}, {0, 6}, {2, 7}};
    struct Case
    {
        const char* name;
        // Unset and empty differ: without a list all pairs count, with an empty list none do.
        std::optional<IndexList> validPairs;
        VecCoord targets;
        VecIndex indices;
    };
    // Pair 1 alone moves position 0 by 3, to (4,1,1). Listing pair 2 twice averages two equal
    // offsets, so the result stays (3,5,3) and the index appears once. Index 7 has no pair and is
    // dropped, leaving pair 0 to give (2,1,1).
    const Case cases[] = {
        {"all pairs", std::nullopt, {{3, 1, 1}, {2, 2, 2}, {3, 5, 3}}, {0, 2}},
        {"empty valid list", IndexList{}, position, {}},
        {"pair listed twice", IndexList{2, 2}, {{1, 1, 1}, {2, 2, 2}, {3, 5, 3}}, {2}},
        {"one of two pairs", IndexList{1}, {{4, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {0}},
        {"out of range skipped", IndexList{7, 0}, {{2, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {0}},
    };
    for (const Case& c : cases) {
        auto e = New<component::engine::TargetFromProjectionEngine<Vec3dTypes>>();
        // Going through the name also checks that "source" resolves to the position Data.
        e->findData("source")->read("1 1 1 2 2 2 3 3 3");
        e->d_closests.setValue(closests);
        e->d_indexPairs.setValue(pairs);
        if (c.validPairs)
            e->d_validPairs.setValue(*c.validPairs);
        e->init();
        // Small whole numbers and their means are exact in floating point, so no tolerance is
        // needed.
        EXPECT_EQ(e->d_targets.getValue(), c.targets) << c.name;
        EXPECT_EQ(e->d_indices.getValue(), c.indices) << c.name;
    }
}

// With both index lists set, an entry in both is blended, an entry in one is copied from that
// side, and an entry in neither comes from targets1.
TEST(TargetInterpolationEngine, BlendsHonouringIndexLists)
{
    VecCoord t1, t2;
    for (int j = 0; j < 4; ++j) {
        // One set lies on x and the other on y, so a result shows how much each side gave:
        // blend(1, .25) is (1,3,0).
        t1.push_back(Vec3d(4 * j, 0, 0));
        t2.push_back(Vec3d(0, 4 * j, 0));
    }
    const auto blend = [&](int j, double w) { return t1[j] * w + t2[j] * (1 - w); };
    struct Case
    {
        const char* name;
        double weight;
        VecCoord targets1, targets2;
        std::optional<VecIndex> indices1, indices2;
        VecCoord targets;
        VecIndex indices;
    };
    // In "both lists", 0 is only in the first list, 1 is in both, 2 is only in the second and 3 is
    // in neither; the output indices are the union. At weight 1 or 0 one side is copied whole with
    // its index list as it stands, even {5, 0} with its order and its entry past the end, and the
    // other side may be empty.
    const Case cases[] = {
        {"plain blend", 0.25, t1, t2, {}, {}, {blend(0, .25), blend(1, .25), blend(2, .25), blend(3, .25)}, {}},
        {"both lists", 0.5, t1, t2, VecIndex{0, 1}, VecIndex{1, 2}, {t1[0], blend(1, .5), t2[2], t1[3]}, {0, 1, 2}},
        {"one list only blends all",
         0.5,
         t1,
         t2,
         VecIndex{0},
         {},
         {blend(0, .5), blend(1, .5), blend(2, .5), blend(3, .5)},
         {}},
        {"entries beyond the targets",
         0.5,
         t1,
         t2,
         VecIndex{0, 9},
         VecIndex{0},
         {blend(0, .5), t1[1], t1[2], t1[3]},
         {0}},
        {"weight 1 copies targets1", 1.0, t1, {}, VecIndex{5, 0}, VecIndex{1}, t1, {5, 0}},
        {"weight 0 copies targets2", 0.0, {}, t2, VecIndex{0}, VecIndex{1}, t2, {1}},
        {"weight above 1 is clamped", 1.5, t1, t2, {}, {}, t1, {}},
        {"weight below 0 is clamped", -0.5, t1, t2, {}, {}, t2, {}},
        {"shorter targets2 keeps targets1", 0.5, t1, {t2[0]}, {}, {}, {blend(0, .5), t1[1], t1[2], t1[3]}, {}},
    };
    for (const Case& c : cases) {
        auto e = New<component::engine::TargetInterpolationEngine<Vec3dTypes>>();
        e->d_weight.setValue(c.weight);
        // Prints the vector to text and reads it back through the name "target1", so the name and
        // the text form are covered too.
        e->findData("target1")->read(Data<VecCoord>(c.targets1, "").getValueString());
        e->d_targets2.setValue(c.targets2);
        if (c.indices1)
            e->d_indices1.setValue(*c.indices1);
        if (c.indices2)
            e->d_indices2.setValue(*c.indices2);
        e->init();
        EXPECT_EQ(e->d_targets.getValue(), c.targets) << c.name;
        EXPECT_EQ(e->d_indices.getValue(), c.indices) << c.name;
    }
}

// Linear sums weight times point value: 0.2 * 10 + 0.5 * 20 + 0.3 * 30 = 21. Nearest takes the
// value at the vertex of largest weight, here 20; on the 0.5 tie of the second record the lower
// vertex, 3, wins and gives 5.
TEST(ClosestPointInterpolationEngine, LinearAndNearestValues)
{
    helper::vector<double> pointData(10, 0.0);
    pointData[3] = 5;
    pointData[4] = 10;
    pointData[7] = 20;
    pointData[8] = 6;
    pointData[9] = 30;
    const VecClosestStruct closests{
        rec(0, Vec3d(0, 0, 1), {{4, 0.2}, {7, 0.5}, {9, 0.3}}),
        rec(0, Vec3d(0, 0, 1), {{3, 0.5}, {8, 0.5}}),
        rec(0),                              // a missed ray: no weights
        rec(0, Vec3d(0, 0, 1), {{12, 1.0}}), // a vertex beyond the point data
        rec(0, Vec3d(0, 0, 1), {{4, -2.0}}), // no weight above -1
    };
    struct Case
    {
        const char* mode;
        bool parallel;
        helper::vector<double> values;
    };
    // The sevens are the outValue set below, given to records with no usable vertex. The last
    // record separates the modes: Linear still sums -2 * 10 = -20, while Nearest finds no
    // candidate.
    const Case cases[] = {
        {"Linear", true, {21, 5.5, 7, 7, -20}},
        {"Linear", false, {21, 5.5, 7, 7, -20}},
        {"Nearest", true, {20, 5, 7, 7, 7}},
        {"Nearest", false, {20, 5, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        auto e = New<component::engine::ClosestPointInterpolationEngine<Vec3dTypes>>();
        // Checked before the mode is set, so this pins the default.
        EXPECT_EQ(e->d_interpolation.getValue().getSelectedItem(), "Linear");
        e->d_pointData.setValue(pointData);
        e->d_closests.setValue(closests);
        e->findData("outValue")->read("7");
        e->d_parallel.setValue(c.parallel);
        // A mode name that is not accepted ends the test here; otherwise the loop would go on with
        // the default.
        ASSERT_TRUE(e->d_interpolation.read(c.mode));
        e->init();
        const auto& values = e->d_values.getValue();
        ASSERT_EQ(values.size(), c.values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], c.values[i], 1e-12) << c.mode << " record " << i;
    }
}

// The flag only picks how the values are computed, so changing it must not make the output stale,
// while a change of the point data must.
TEST(ClosestPointInterpolationEngine, ParallelFlagIsNotAnInput)
{
    auto e = New<component::engine::ClosestPointInterpolationEngine<Vec3dTypes>>();
    e->d_pointData.setValue({1, 2});
    e->d_closests.setValue({rec(0, Vec3d(0, 0, 1), {{1, 1.0}})});
    e->init();
    // This read brings the output up to date, so isDirty below can only answer for the change of
    // the flag.
    EXPECT_EQ(e->d_values.getValue(), helper::vector<double>{2});
    e->d_parallel.setValue(false);
    EXPECT_FALSE(e->d_values.isDirty());
    e->d_pointData.setValue({1, 4});
    EXPECT_EQ(e->d_values.getValue(), helper::vector<double>{4});
}
