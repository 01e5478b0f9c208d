/*
 * Checks how an IntermediateTargetsInterface keeps its cached results in step with its settings
 * and control points. An access struct marks the caches as standing and later spells out as
 * letters which ones still stand, so a table of setter calls can state the return value and the
 * surviving caches. The control point tests build small sets on the x axis, pass them to an object
 * that has a reference model, and read back which points and weights reached the bone and skin
 * lists. Caches are filled just before the call under test, because earlier setters may drop some
 * of them.
 */
#include "deformation/IntermediateTargetsInterface.h"

#include <gtest/gtest.h>
#include "TestHelpers.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace morva {

// Sets and reads the caches that only the application steps fill.
struct IntermediateTargetsInterfaceAccess
{
    // Only marks the caches; no kriging system is built behind the flags. The tests that use it
    // therefore go on to setters and resets alone. It appends to the node lists, so a test that
    // counts nodes calls it once.
    static void fillCaches(IntermediateTargetsInterface& o)
    {
        o.m_skinGeodesicReady = o.m_skinKrigingReady = o.m_boneKrigingReady = true;
        o.m_skinTargetValid = o.m_boneTargetValid = o.m_nuggetsValid = o.m_decimationValid = true;
        // The point sets stay empty: a non-null pointer is enough for caches() to report P and Q.
        o.m_intermediateSourcePoints = vtkSmartPointer<vtkPoints>::New();
        o.m_intermediateTargetPoints = vtkSmartPointer<vtkPoints>::New();
        // One node a list, so that clearing can be observed. T and U come from the valid flags,
        // not from these lists, which is why some tests look at the lists themselves.
        o.m_skinTargetNodes.push_back(std::make_shared<korpo::Node>(1, 0.0, 0.0, 0.0));
        o.m_boneTargetNodes.push_back(std::make_shared<korpo::Node>(2, 0.0, 0.0, 0.0));
    }
    // One letter a cache still standing: Geodesic, Skin, Bone set-ups; skin target T, bone target
    // U, Nuggets, Decimation; intermediate source points P, target points Q.
    static std::string caches(const IntermediateTargetsInterface& o)
    {
        // The letters are appended in a fixed order and compared as a whole string, so an expected
        // value must keep the order GSBTUNDPQ.
        std::string s;
        s += o.m_skinGeodesicReady ? "G" : "";
        s += o.m_skinKrigingReady ? "S" : "";
        s += o.m_boneKrigingReady ? "B" : "";
        s += o.m_skinTargetValid ? "T" : "";
        s += o.m_boneTargetValid ? "U" : "";
        s += o.m_nuggetsValid ? "N" : "";
        s += o.m_decimationValid ? "D" : "";
        s += o.m_intermediateSourcePoints ? "P" : "";
        s += o.m_intermediateTargetPoints ? "Q" : "";
        return s;
    }
};

} // namespace morva

namespace {

using morva::IntermediateTargetsInterface;
using morva::test::thrownMessage;
using Access = morva::IntermediateTargetsInterfaceAccess;
using morva::korpo::InteractionControlPoint;
// Serves both as an unset global weight and as an input that fails ordered comparisons.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The table rows whose names end in "Same" pass these defaults again, such as 0.15 for the
// deviation. A changed default has to be changed in those rows too.
TEST(IntermediateTargetsInterface, Defaults)
{
    const IntermediateTargetsInterface o;
    EXPECT_EQ(o.referenceModel(), nullptr);
    EXPECT_TRUE(o.useIntermediateBones());
    EXPECT_TRUE(o.useIntermediateSkin());
    EXPECT_FALSE(o.useIntermediateDomains());
    EXPECT_FALSE(o.useGeodesicSkin());
    EXPECT_FALSE(o.fixBones());
    EXPECT_TRUE(o.useDefaultNugget());
    EXPECT_FALSE(o.decimateByDisplacement() || o.decimateHomogeneously() || o.lockSkinTarget() || o.lockBonesTarget());
    // Collected in one vector so that a single comparison covers them, in the order of the
    // expected list below. The cast avoids a narrowing conversion inside the braces if the count
    // is an integer.
    const std::vector<double> constants = {
        o.decimationDeviation(), o.decimationRadius(),     double(o.decimationGridDivisions()),
        o.nuggetBoneWeight(),    o.nuggetRadius(),         o.nuggetScaleSkin(),
        o.nuggetScaleBones(),    o.geoDistancePrecision(), o.splitBoxOverlap(),
        o.useBonesThreshold(),   o.useSkinThreshold()};
    EXPECT_EQ(constants, (std::vector<double>{0.15, 30.0, 40, 0.5, 30.0, 1.0, 1.0, 50.0, 0.0, 0.5, 0.5}));
    // The kernel switches start as the kriging module's settings do.
    EXPECT_EQ(o.geoType(), 0);
    EXPECT_FALSE(o.useDrift());
    EXPECT_TRUE(o.interpolateDisplacement());
    EXPECT_EQ(Access::caches(o), "");
    EXPECT_FALSE(o.hasControlPoints());
}

// One row of the setter table: a call on an object with default settings and what it must return
// and leave standing.
struct SetterCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that GoogleTest accepts there.
    const char* name;
    std::function<bool(IntermediateTargetsInterface&)> set;
    // For setters wrapped in returnsTrue this is a constant true, and only the cache column tests
    // anything.
    bool result;
    const char* cachesAfter; // starting from every cache standing
};

class SetterTable : public ::testing::TestWithParam<SetterCase>
{
};

// Each row gets its own object, so no row depends on another. The setter has to run before the
// caches are read, hence two separate checks.
TEST_P(SetterTable, DropsItsCaches)
{
    const SetterCase& c = GetParam();
    IntermediateTargetsInterface o;
    Access::fillCaches(o);
    EXPECT_EQ(c.set(o), c.result);
    EXPECT_EQ(Access::caches(o), c.cachesAfter);
}

// Adapts a setter without a result to the bool signature of the table.
auto returnsTrue(std::function<void(IntermediateTargetsInterface&)> f)
{
    // Captures f by value, since the parameter is gone by the time the row is run.
    return [f](IntermediateTargetsInterface& o) {
        f(o);
        return true;
    };
}

// Letters absent from the last column are the caches that the call drops. A new decimation
// deviation loses N and D, while a new nugget radius loses N alone, so nuggets depend on the
// decimation but not the reverse. A refused or unchanged value usually keeps the full string, but
// a bone weight of 0.5 is taken again and drops N although it equals the default. NaN counts as a
// new deviation, yet is refused as a bone weight.
const SetterCase setterCases[] = {
    {"DeviationSame", [](auto& o) { return o.setDecimationDeviation(0.15); }, false, "GSBTUNDPQ"},
    {"DeviationNew", [](auto& o) { return o.setDecimationDeviation(0.2); }, true, "GSBTUPQ"},
    {"DeviationNaN", [](auto& o) { return o.setDecimationDeviation(nan); }, true, "GSBTUPQ"},
    {"DecimationRadius", [](auto& o) { return o.setDecimationRadius(20.0); }, true, "GSBTUPQ"},
    {"NuggetRadiusSame", [](auto& o) { return o.setNuggetRadius(30.0); }, false, "GSBTUNDPQ"},
    {"NuggetRadiusNew", [](auto& o) { return o.setNuggetRadius(20.0); }, true, "GSBTUDPQ"},
    {"NuggetScaleBones", [](auto& o) { return o.setNuggetScaleBones(2.0); }, true, "GSBTUDPQ"},
    {"NuggetScaleSkin", [](auto& o) { return o.setNuggetScaleSkin(2.0); }, true, "GSBTUDPQ"},
    {"BoneWeightSameIsTaken", [](auto& o) { return o.setNuggetBoneWeight(0.5); }, true, "GSBTUDPQ"},
    {"BoneWeightAboveOne", [](auto& o) { return o.setNuggetBoneWeight(1.5); }, false, "GSBTUNDPQ"},
    {"BoneWeightNaN", [](auto& o) { return o.setNuggetBoneWeight(nan); }, false, "GSBTUNDPQ"},
    {"FixBonesSame", [](auto& o) { return o.setFixBones(false); }, false, "GSBTUNDPQ"},
    {"FixBonesNew", [](auto& o) { return o.setFixBones(true); }, true, "GSBTPQ"},
    {"GeoPrecisionEuclideanSkin", [](auto& o) { return o.setGeoDistancePrecision(10.0); }, true, "GSBTUNDPQ"},
    {"GeoPrecisionGeodesicSkin",
     [](auto& o) {
         o.setUseGeodesicSkin(true);
         // Switching to geodesic skin has already dropped T. Filling again makes its absence at
         // the end the work of the precision change.
         Access::fillCaches(o);
         return o.setGeoDistancePrecision(10.0);
     },
     true, "GSBUNDPQ"},
    {"GeodesicSkin", [](auto& o) { return o.setUseGeodesicSkin(true); }, true, "GSBUNDPQ"},
    {"BonesThreshold", [](auto& o) { return o.setUseBonesThreshold(0.7); }, true, "GSBTUNDPQ"},
    {"SkinThresholdSame", [](auto& o) { return o.setUseSkinThreshold(0.5); }, false, "GSBTUNDPQ"},
    {"DomainsNew", [](auto& o) { return o.setUseIntermediateDomains(true); }, true, "GSBTUPQ"},
    {"DomainsSame", [](auto& o) { return o.setUseIntermediateDomains(false); }, false, "GSBTUNDPQ"},
    {"IntermediateBonesSame", returnsTrue([](auto& o) { o.setUseIntermediateBones(true); }), true, "GSBTUND"},
    {"IntermediateSkin", returnsTrue([](auto& o) { o.setUseIntermediateSkin(false); }), true, "GSBTUND"},
    {"DefaultNugget", returnsTrue([](auto& o) { o.setUseDefaultNugget(false); }), true, "GSBTUNDPQ"},
    {"SplitBoxOverlap", returnsTrue([](auto& o) { o.setSplitBoxOverlap(5.0); }), true, "GSBTUNDPQ"},
    {"DriftEuclideanSkin", [](auto& o) { return o.setUseDrift(true); }, true, "GNDPQ"},
    {"DriftGeodesicSkin",
     [](auto& o) {
         o.setUseGeodesicSkin(true);
         // T has to stand again here, because this row expects it to survive: with geodesic skin,
         // drift drops S, B and U, whereas with Euclidean skin T goes as well.
         Access::fillCaches(o);
         return o.setUseDrift(true);
     },
     true, "GTNDPQ"},
    {"InterpolateDisplacement", [](auto& o) { return o.setInterpolateDisplacement(false); }, true, "GNDPQ"},
    {"GeoTypeEuclideanSkin", [](auto& o) { return o.setGeoType(3); }, true, "SBTUNDPQ"},
    {"DecimateByDisplacement", [](auto& o) { return o.setDecimateByDisplacement(true); }, true, "GSBTUPQ"},
    {"DecimateHomogeneously", [](auto& o) { return o.setDecimateHomogeneously(true); }, true, "GSBTUPQ"},
    {"GridDivisionsZeroRefused", [](auto& o) { return o.setDecimationGridDivisions(0); }, false, "GSBTUNDPQ"},
    {"GridDivisions", [](auto& o) { return o.setDecimationGridDivisions(20); }, true, "GSBTUPQ"},
    {"ResetTargets", returnsTrue([](auto& o) { o.resetTargets(); }), true, "GSBPQ"},
    {"ResetControlPoints", returnsTrue([](auto& o) { o.resetControlPoints(); }), true, "Q"},
    {"NewReferenceModel", returnsTrue([](auto& o) { o.setRefKORPO(nullptr); }), true, "Q"},
};

// Names the tests after their rows, as in DropsItsCaches/DeviationSame, where GoogleTest would
// otherwise number them.
INSTANTIATE_TEST_SUITE_P(IntermediateTargetsInterface, SetterTable, ::testing::ValuesIn(setterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Intermediate bones are on by default, so they are switched off first; otherwise the last check
// would hold even if setFixBones left them alone.
TEST(IntermediateTargetsInterface, FixingBonesSwitchesIntermediateBonesBackOn)
{
    IntermediateTargetsInterface o;
    o.setUseIntermediateBones(false);
    EXPECT_TRUE(o.setFixBones(true));
    EXPECT_TRUE(o.useIntermediateBones());
}

// Only the skin is locked, so the same reset shows both outcomes: the skin node stays and the bone
// node goes. Without a lock, resetControlPoints drops both targets, as its table row shows.
TEST(IntermediateTargetsInterface, ResetsKeepLockedTargets)
{
    IntermediateTargetsInterface o;
    o.setLockSkinTarget(true);
    Access::fillCaches(o);
    o.resetControlPoints();
    EXPECT_EQ(o.skinTargetNodes().size(), 1u);
    EXPECT_TRUE(o.boneTargetNodes().empty());
}

// The refusal comes from the setter itself, not from the first message sent later.
TEST(IntermediateTargetsInterface, EmptySinksAreRefused)
{
    IntermediateTargetsInterface o;
    EXPECT_THROW(o.setInfoSink(nullptr), std::invalid_argument);
    EXPECT_THROW(o.setWarningSink({}), std::invalid_argument);
}

// ---- control points ---------------------------------------------------------------------------

InteractionControlPoint pointSet(std::vector<double> xs, std::vector<double> bones, std::vector<double> skin,
                                 std::vector<double> weights = {}, double globalWeight = nan)
{
    // The points differ only in x, so one number identifies each of them when xs() reads them
    // back.
    InteractionControlPoint set("cp");
    for (double x : xs)
        set.getControlPt3dCont().emplace_back(x, 0.0, 0.0);
    // Bones come first, then skin. An empty list, or one of another length than the points, leaves
    // the choice to the global association.
    set.setAssociation(bones, skin);
    set.setWeights(weights);
    set.setGlobalWeight(globalWeight);
    return set;
}

// Keeps the order of the points and drops y and z, so the expected lists also check that the
// selection preserves order.
std::vector<double> xs(const IntermediateTargetsInterface::Points& points)
{
    std::vector<double> out;
    for (const auto& p : points)
        out.push_back(p.x());
    return out;
}

class ControlPoints : public ::testing::Test
{
protected:
    // Declared before the object that points to it, so it is constructed first and destroyed last.
    morva::korpo::HumanBodyModel model;
    IntermediateTargetsInterface o{&model};
};

TEST_F(ControlPoints, ThresholdsSelectBoneAndSkinPointsIndependently)
{
    // Bone / skin associations at, just below and far from the thresholds; NaN joins nothing.
    const auto source =
        pointSet({1, 2, 3, 4, 5}, {0.5, 0.49, 1.0, 0.0, nan}, {0.5, 0.49, 0.0, 1.0, nan}, {10, 20, 30, 40, 50});
    // The targets carry no associations, so the sources' lists have to select on both sides:
    // target 11 goes wherever source 1 goes.
    const auto target = pointSet({11, 12, 13, 14, 15}, {}, {});
    o.setControlPoints(source, target);
    // Both thresholds default to 0.5 and include it. Point 1 at 0.5 joins both lists, point 2 at
    // 0.49 joins neither, point 3 is bone only and point 4 skin only. The weights follow the same
    // indices, so bones 1 and 3 bring 10 and 30.
    EXPECT_EQ(xs(o.boneSourceCP()), (std::vector<double>{1, 3}));
    EXPECT_EQ(xs(o.boneTargetCP()), (std::vector<double>{11, 13}));
    EXPECT_EQ(o.boneWeights(), (std::vector<double>{10, 30}));
    EXPECT_EQ(xs(o.skinSourceCP()), (std::vector<double>{1, 4}));
    EXPECT_EQ(xs(o.skinTargetCP()), (std::vector<double>{11, 14}));
    EXPECT_EQ(o.skinWeights(), (std::vector<double>{10, 40}));
    EXPECT_TRUE(o.hasControlPoints());
}

TEST_F(ControlPoints, NewReferenceModelForgetsEveryControlPoint)
{
    // Point 1 is a bone point and point 2 a skin point, so both kinds of list hold something that
    // the new model must clear.
    o.setControlPoints(pointSet({1, 2}, {1, 0}, {0, 1}), pointSet({3, 4}, {}, {}));
    ASSERT_TRUE(o.hasControlPoints());
    morva::korpo::HumanBodyModel other;
    o.setRefKORPO(&other);
    EXPECT_EQ(o.referenceModel(), &other);
    EXPECT_FALSE(o.hasControlPoints());
    EXPECT_TRUE(o.boneTargetCP().empty() && o.skinTargetCP().empty() && o.boneWeights().empty() &&
                o.skinWeights().empty());
}

TEST_F(ControlPoints, WeightsFallBackToTheGlobalWeight)
{
    struct Case
    {
        std::vector<double> weights;
        double global;
        std::vector<double> expected;
    };
    // Both points are bone points, so each row expects two weights. A list is used only if its
    // length is 2; the last row has three entries, falls back to the global weight, finds NaN and
    // ends at 0.
    const Case cases[] = {
        {{1, 2}, 7.0, {1, 2}},
        {{1}, 7.0, {7, 7}}, // not one weight a point
        {{}, nan, {0, 0}},  // unset global weight
        {{1, 2, 3}, nan, {0, 0}},
    };
    // The object is reused on purpose: each call must replace the previous weights, not add to
    // them.
    for (const Case& c : cases) {
        o.setControlPoints(pointSet({1, 2}, {1, 1}, {0, 0}, c.weights, c.global), pointSet({3, 4}, {}, {}));
        EXPECT_EQ(o.boneWeights(), c.expected);
    }
}

TEST_F(ControlPoints, AssociationListsOfTheWrongLengthUseTheGlobalAssociation)
{
    // One bone association for three points. If it were applied to the first point, the bone list
    // would hold that point instead of being empty.
    auto source = pointSet({1, 2, 3}, {1.0}, {});
    // Against the thresholds of 0.5, a global 0.2 selects no bone point and a global 0.9 selects
    // all three skin points.
    source.setGlobalAssociationBones(0.2);
    source.setGlobalAssociationSkin(0.9);
    o.setControlPoints(source, pointSet({4, 5, 6}, {}, {}));
    EXPECT_TRUE(o.boneSourceCP().empty());
    EXPECT_EQ(xs(o.skinSourceCP()), (std::vector<double>{1, 2, 3}));
}

TEST_F(ControlPoints, SetsOfDifferentSizesLeaveNoControlPoints)
{
    // A valid pair goes in first, so that the empty lists below come from the mismatch and not
    // from the initial state. The mismatch does not throw; it clears.
    o.setControlPoints(pointSet({1, 2}, {1, 1}, {1, 1}), pointSet({3, 4}, {}, {}));
    ASSERT_TRUE(o.hasControlPoints());
    o.setControlPoints(pointSet({1, 2, 3}, {1, 1, 1}, {1, 1, 1}), pointSet({3, 4}, {}, {}));
    EXPECT_FALSE(o.hasControlPoints());
    EXPECT_TRUE(o.boneTargetCP().empty() && o.skinTargetCP().empty());
    EXPECT_TRUE(o.boneWeights().empty() && o.skinWeights().empty());
}

TEST_F(ControlPoints, NewTargetsKeepSourcesWeightsAndSetUps)
{
    o.setControlPoints(pointSet({1, 2, 3}, {1, 0, 1}, {0, 1, 1}, {5, 6, 7}), pointSet({4, 5, 6}, {}, {}));
    // Filled after the control points are set, so that only the change of targets can drop
    // anything.
    Access::fillCaches(o);
    // The target set's own associations select; here they agree with the sources'.
    o.setTargetControlPoints(pointSet({7, 8, 9}, {1, 0, 1}, {0, 1, 1}));
    EXPECT_EQ(xs(o.boneSourceCP()), (std::vector<double>{1, 3}));
    EXPECT_EQ(xs(o.boneTargetCP()), (std::vector<double>{7, 9}));
    EXPECT_EQ(xs(o.skinTargetCP()), (std::vector<double>{8, 9}));
    EXPECT_EQ(o.boneWeights(), (std::vector<double>{5, 7}));
    // The same survivors as for resetTargets: results computed from the targets go, while the
    // set-ups and the source side stay.
    EXPECT_EQ(Access::caches(o), "GSBPQ");
    EXPECT_TRUE(o.skinTargetNodes().empty() && o.boneTargetNodes().empty());
}

TEST_F(ControlPoints, TargetsSelectingOtherCountsAreRefused)
{
    // Both sources are bone points, while the new targets' own associations {1, 0} select just
    // one.
    o.setControlPoints(pointSet({1, 2}, {1, 1}, {0, 0}), pointSet({4, 5}, {}, {}));
    EXPECT_EQ(thrownMessage([&] {
                  o.setTargetControlPoints(pointSet({7, 8}, {1, 0}, {0, 0}));
              }),
              "Target control points select 1 bone and 0 skin points where the sources hold 2 and 0");
    // The old targets 4 and 5 are gone after the refusal but the sources remain, so a caller has
    // to supply matching targets before going on.
    EXPECT_TRUE(o.boneTargetCP().empty());
    EXPECT_EQ(o.boneSourceCP().size(), 2u);
}

// Uses a plain object because the fixture's object already has a model. Both entry points refuse.
TEST(IntermediateTargetsInterface, ControlPointsNeedAReferenceModel)
{
    IntermediateTargetsInterface o;
    EXPECT_THROW(o.setControlPoints(pointSet({1}, {1}, {1}), pointSet({2}, {}, {})), std::runtime_error);
    EXPECT_THROW(o.setTargetControlPoints(pointSet({2}, {1}, {1})), std::runtime_error);
}

TEST_F(ControlPoints, NodePointsAreReadOnTheReferenceModel)
{
    // The coordinates exist only in the model's node 7; the source set names that id and gives no
    // position.
    model.fem().getNodes().push_back(std::make_shared<morva::korpo::Node>(7, 1.0, 2.0, 3.0));
    InteractionControlPoint source("s", {7}), target("t", {7});
    source.setAssociation({1.0}, {0.0});
    target.getControlPt3dCont().clear();
    o.setControlPoints(source, target);
    // Stops the test here if the list is empty, since the next line reads its first element.
    ASSERT_EQ(o.boneSourceCP().size(), 1u);
    EXPECT_EQ(o.boneSourceCP()[0], Eigen::Vector3d(1.0, 2.0, 3.0));
}

} // namespace
