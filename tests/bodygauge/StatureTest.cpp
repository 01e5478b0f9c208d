// Stature dimensions: measured along the body model's vertical, allowed beside a segment's own
// length, and their targets spread over the lengths of the segments they weight.
#include "BodyGaugeFixtures.h"

#include "korpo/LandmarkTarget.h"
#include "korpo/Metadata.h"

#include <gmock/gmock.h>

namespace morva::anthropometricmodel::test {
namespace {

using ::testing::HasSubstr;

// Checks stature dimensions on a sample gauge: how they are measured, which dimensions a segment
// accepts beside them, and how spreadStatureTargets turns one stature target into targets for the
// segment lengths below it. Each test starts from a gauge rebuilt in SetUp with its targets
// cleared, so a spread sees just the targets the test sets itself. The refusal cases reuse this
// fixture: each prepares the gauge, runs the same spread and expects a reason and no leftover
// targets.
class Stature : public SampleTest
{
protected:
    void SetUp() override
    {
        gauge = sampleGauge();
        gauge.clearTargetsValue();
    }
    AnthropoBodyDimension& stature() { return *gauge.getAnthropoBodyDimension("Stature"); }
    double value(const std::string& dimension) { return gauge.getAnthropoBodyDimension(dimension)->getValue(sample()); }
    double targetValue(const std::string& dimension)
    {
        return gauge.getAnthropoBodyDimension(dimension)->getTargetValue(sample());
    }

    BodyGauge gauge;
};

// The lengths a stature target may scale. The head's height is not among them, so it keeps its
// value when the stature grows.
const std::vector<std::string> chain{"Left_lower_leg_length", "Left_thigh_length", "Right_lower_leg_length",
                                     "Right_thigh_length", "Trunk_length"};

TEST_F(Stature, MeasuredFromTheTopOfTheHeadToTheSoleAlongTheVertical)
{
    EXPECT_NEAR(value("Stature"), 1760.0, 1e-9);
    // Along the model's gravity, not along the chord: with gravity along -x the height is the x extent.
    auto model = loadSampleModel();
    // The expected height below has no factor of 9810: the vector's direction counts, not its
    // size.
    model->metadata().setGravity(Eigen::Vector3d(-9810.0, 0.0, 0.0));
    BodyGauge tilted = sampleGauge(model.get());
    const korpo::Metadata& metadata = model->metadata();
    // The sign of the x difference depends on which way the model faces, hence the absolute value
    // in the comparison.
    const double dx = metadata.landmark("Vertex").position(model->fem()).x() -
                      metadata.landmark("Sole_of_left_heel").position(model->fem()).x();
    EXPECT_NEAR(tilted.getAnthropoBodyDimension("Stature")->getValue(model.get()), std::fabs(dx), 1e-9);
    model->metadata().unsetGravity();
    // The gauge is reset after the gravity changes and before the next reading, which must give
    // the untouched sample's 1760 again.
    tilted.resetModel();
    EXPECT_NEAR(tilted.getAnthropoBodyDimension("Stature")->getValue(model.get()), 1760.0, 1e-9);
}

TEST_F(Stature, ASegmentHoldsOneLengthAndOneStature)
{
    AnthropoBodySegment* trunk = gauge.getAnthropoBodySegment("Trunk"); // Trunk_length and Stature
    EXPECT_TRUE(trunk->checkComponentDimensions());
    gauge.newAnthropoComponent(DIMENSION, "Sitting_height");
    AnthropoBodyDimension* second = gauge.getAnthropoBodyDimension("Sitting_height");
    // The type is set before attaching, because the limit is one dimension per type: the trunk
    // already has a stature, so a second is refused whatever its name.
    ASSERT_TRUE(second->setType(STATURE));
    EXPECT_FALSE(second->setAnthropoComponent(trunk, 1.0));
    gauge.newAnthropoComponent(DIMENSION, "Trunk_length2");
    AnthropoBodyDimension* length = gauge.getAnthropoBodyDimension("Trunk_length2");
    ASSERT_TRUE(length->setType(SEGMENT_LENGTH));
    EXPECT_FALSE(length->setAnthropoComponent(trunk, 1.0));
}

TEST_F(Stature, TargetSpreadOverTheFreeLengthsWithOneFactor)
{
    // 1848 is 1.05 times the measured 1760, so 88 has to be gained. The left thigh takes a fixed 8
    // % and the other four lengths share the rest.
    stature().setTargetValue(1848.0);
    const double thigh = value("Left_thigh_length");
    gauge.getAnthropoBodyDimension("Left_thigh_length")->setTargetValue(1.08 * thigh);
    const auto records = gauge.spreadStatureTargets();
    ASSERT_EQ(records.size(), 1u);
    const BodyGauge::StatureSpread& r = records.front();
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.measured, 1760.0);
    EXPECT_EQ(r.target, 1848.0);
    EXPECT_NEAR(r.predicted, 1848.0, 1e-6);
    // Kept entries are segment names, while the scaled entries below are dimension names that can
    // be passed to value() and targetValue().
    EXPECT_THAT(r.kept, ::testing::ElementsAre("Left_thigh"));
    ASSERT_EQ(r.scaled.size(), chain.size() - 1);
    for (const auto& [name, factor] : r.scaled) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(factor, r.scaled.front().second, 1e-12);
        EXPECT_NEAR(targetValue(name), factor * value(name), 1e-9);
    }
    EXPECT_GT(r.scaled.front().second, 1.0);
    // Compared exactly: a target set by the user must come through the spread untouched, not
    // recomputed.
    EXPECT_EQ(targetValue("Left_thigh_length"), 1.08 * thigh);
    // The anthropometric model's own target geometry gives the stature: the head and the sole
    // follow the segments that carry them.
    const Matrix3X& head = gauge.getAnthropoComponent("Head")->getComponentCoordTarget(sample());
    const Matrix3X& foot = gauge.getAnthropoComponent("Left_foot")->getComponentCoordTarget(sample());
    // Points are columns, so (2, 1) is the z of the second point of each segment.
    EXPECT_NEAR(head(2, 1) - foot(2, 1), 1848.0, 1e-6);
    // Nothing left to spread over: no fixed lengths in the stature are scaled.
    EXPECT_NEAR(gauge.getAnthropoComponent("Head")->getValueTarget(sample(), SEGMENT_LENGTH), value("Head_height"),
                1e-9);
}

TEST_F(Stature, ItsSegmentLeavesLandmarkTargetsToTheSegmentsThatMove)
{
    // The stature's own segment measures only: a target for the top of the head alone goes to the
    // head, instead of leaving the stature's segment half described.
    const Eigen::Vector3d vertex = sample()->metadata().landmark("Vertex").position(sample()->fem());
    korpo::LandmarkTarget target("Vertex");
    // All three coordinates are given, but only z moves, by 30, so the target is a pure lift along
    // the vertical.
    for (unsigned axis = 0; axis < 3; ++axis)
        target.value()[axis] = vertex[axis] + (axis == 2 ? 30.0 : 0.0);
    EXPECT_TRUE(gauge.setLandmarksTarget({target}).empty());
    EXPECT_FALSE(gauge.getAnthropoBodySegment("Stature")->handsOverControlPoints());
    EXPECT_TRUE(gauge.getAnthropoBodySegment("Stature")->getLandmarksTarget().empty());
    EXPECT_EQ(gauge.getAnthropoBodySegment("Head")->getLandmarksTarget().count("Vertex"), 1u);
    EXPECT_TRUE(gauge.getFreeLandmarksTargets().empty());
}

struct Refusal
{
    // Becomes part of the gtest name, so it must be unique and hold no spaces or punctuation.
    const char* name;
    // Runs after the fixture's SetUp and must set a stature target, since the test expects exactly
    // one record.
    std::function<void(BodyGauge&)> setUp;
    const char* why;
};

// Adds only the parameter interface, as the fixture already brings in the gtest base class.
class StatureRefusals : public Stature, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(StatureRefusals, LeaveNoTargetBehind)
{
    GetParam().setUp(gauge);
    // Taken after the case's own setup, so targets it set, such as the five lengths of 500, must
    // survive the refusal too. The values are compared with ==, so a NaN would fail.
    std::map<std::string, double> before;
    for (const std::string& name : gauge.listAnthropoBodyDimension())
        before[name] = gauge.getAnthropoBodyDimension(name)->storedTargetValue();
    const auto records = gauge.spreadStatureTargets();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_THAT(records.front().failure, HasSubstr(GetParam().why));
    EXPECT_TRUE(records.front().scaled.empty());
    EXPECT_FALSE(stature().isTargetValueDefined());
    // The refused stature target is itself removed by the spread, so its earlier value must not be
    // expected back.
    before.erase("Stature");
    for (const auto& [name, target] : before)
        EXPECT_EQ(gauge.getAnthropoBodyDimension(name)->storedTargetValue(), target) << name;
}

INSTANTIATE_TEST_SUITE_P(Spread, StatureRefusals,
                         ::testing::Values(Refusal{"EveryLengthHasItsOwnTarget",
                                                   [](BodyGauge& g) {
                                                       for (const std::string& name : chain)
                                                           g.getAnthropoBodyDimension(name)->setTargetValue(500.0);
                                                       g.getAnthropoBodyDimension("Stature")->setTargetValue(1900.0);
                                                   },
                                                   "every segment it weights has a target of its own"},
                                           Refusal{"TooShort",
                                                   [](BodyGauge& g) {
                                                       // With 300 instead of 1760, the parts that are not
                                                       // scaled leave no positive length for the others.
                                                       g.getAnthropoBodyDimension("Stature")->setTargetValue(300.0);
                                                   },
                                                   "would have to shrink to nothing"},
                                           Refusal{"EndNotCarried",
                                                   [](BodyGauge& g) {
                                                       // The head carries the stature's upper end. 1800
                                                       // would otherwise be reachable, so the refusal comes
                                                       // from the missing segment and not from the value.
                                                       g.deleteAnthropoComponent(SEGMENT, "Head", false);
                                                       g.getAnthropoBodyDimension("Stature")->setTargetValue(1800.0);
                                                   },
                                                   "no other segment has the via point Vertex to follow"}),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

} // namespace
} // namespace morva::anthropometricmodel::test
