// Component kinds and parameters, the computed/target state table with its stamps, body
// dimension rules, and the component transformation.
#include "BodyGaugeFixtures.h"

#include "korpo/AnthropometricDimensionTarget.h"

#include <cmath>
#include <functional>
#include <limits>

namespace morva::anthropometricmodel::test {
namespace {

// Checks what a component remembers between calls: parsed names, parameters, and the source and
// target stamps that tell whether a measure or a target still holds. The sample tests give each
// case its own BodyGauge, while the body model behind it is shared and just read. The state table
// runs in a fixed order: compute the target, apply one change, look at the target stamp, measure
// again, then compare the source stamp. The dimension tests check which combinations and values
// are refused and what stays stored after a refusal. The transformation tests work from frames
// alone and need no body model.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ComponentNames, KindsAndDimensionTypesReadInAnyCase)
{
    for (const char* name : {"section", "Section", "SECTION"})
        EXPECT_EQ(AbstractAnthropoComponent::AnthropoComponentTypefromString(name), SECTION);
    EXPECT_EQ(AbstractAnthropoComponent::AnthropoComponentTypefromString("SeGmEnT"), SEGMENT);
    EXPECT_EQ(AbstractAnthropoComponent::AnthropoComponentTypefromString("dimension"), DIMENSION);
    for (const char* name : {"Section_Width", "SECTION_WIDTH", "section_width"})
        EXPECT_EQ(AnthropoBodyDimension::AnthropoBodyDimensionTypefromString(name), SECTION_WIDTH);
    EXPECT_EQ(AnthropoBodyDimension::AnthropoBodyDimensionTypefromString("segment_multilength"), SEGMENT_MULTILENGTH);
    // A space for the underscore, a word that names no kind and the empty string are refused by
    // both parsers. The text of the message is the same for both, so it does not tell which parser
    // threw.
    for (const char* name : {"section width", "node", ""}) {
        EXPECT_EQ(thrownMessage([&] { AnthropoBodyDimension::AnthropoBodyDimensionTypefromString(name); }),
                  "Unknown dimensions type");
        EXPECT_EQ(thrownMessage([&] { AbstractAnthropoComponent::AnthropoComponentTypefromString(name); }),
                  "Unknown dimensions type");
    }
    // Kinds are combined as bits of a mask. SECTION holds bit 2 and that bit is in
    // allComponentKinds; SEGMENT shares no bit with SECTION, so a mask can select one without the
    // other.
    EXPECT_EQ(SECTION & allComponentKinds, 2u);
    EXPECT_EQ(SEGMENT & unsigned(SECTION), 0u);
}

TEST(ComponentParameters, DefaultsRangeAndStamps)
{
    AnthropoBodySection section;
    AnthropoBodySegment segment;
    // Defaults follow the kind of component: a section lies on the skin (1.0) and not on the bone
    // (0.0), a segment has its bone parameter at 1.0.
    EXPECT_EQ(section.getControlPointParameter(USED_SKIN), 1.0);
    EXPECT_EQ(section.getControlPointParameter(USED_BONE), 0.0);
    EXPECT_EQ(segment.getControlPointParameter(USED_BONE), 1.0);
    // A number that names no parameter is answered instead of refused. The segment's bone value is
    // 1.0, so reading 0.0 shows that the fallback is not the bone parameter.
    EXPECT_EQ(segment.getControlPointParameter(static_cast<AnthropoComponentParam>(7)), 0.0); // skin
    struct Case
    {
        double value;
        bool accepted;
    };
    // The range is closed: 0.0 and 1.0 themselves pass, 1.0000001 does not. NaN needs its own case
    // because each ordered comparison with it is false, so a test for "below 0 or above 1" would
    // let it through.
    for (const Case c : {Case{1.0, true}, Case{0.0, true}, Case{1.0000001, false}, Case{-0.1, false}, Case{nan, false},
                         Case{std::numeric_limits<double>::infinity(), false}}) {
        const ModificationStamp before = section.getSourceMTime();
        if (c.accepted) {
            section.setControlPointParameter(USED_BONE, c.value);
            EXPECT_EQ(section.getControlPointParameter(USED_BONE), c.value);
        } else {
            EXPECT_EQ(thrownMessage([&] { section.setControlPointParameter(USED_BONE, c.value); }),
                      "Control point parameters must between 0.0 and 1.0");
            // A refused value must not look like a change: the stamp taken just before the call is
            // still there, so nothing is recomputed for it.
            EXPECT_EQ(section.getSourceMTime(), before) << c.value;
        }
    }
    // The last accepted value of the loop was 0.0, since the cases after it were refused. Setting
    // 0.0 again is therefore no change, while 0.25 below is one.
    const ModificationStamp stamp = section.getSourceMTime();
    section.setControlPointParameter(USED_BONE, 0.0); // the value it has
    EXPECT_EQ(section.getSourceMTime(), stamp);
    section.setControlPointParameter(USED_BONE, 0.25);
    EXPECT_GT(section.getSourceMTime(), stamp);
    // No target was computed in this test, and changing a parameter must not make one appear.
    EXPECT_EQ(section.getTargetMTime(), noStamp);
}

TEST(ComponentPlacement, DefinedFromParentAndControlPointOnParent)
{
    AnthropoBodySegment segment;
    segment.setControlPointOnParent(true);
    // A segment whose control point lies on its parent must count as defined from that parent,
    // otherwise the control point would have nothing to stand on.
    EXPECT_TRUE(segment.isDefinedFromParent());
    segment.setPosition(0.5);
    // Leaving the parent also clears what has a meaning only on a parent: the position goes from
    // 0.5 back to 0.0 and the control point flag is taken away.
    segment.setIsDefinedFromParent(false);
    EXPECT_EQ(segment.getPosition(), 0.0);
    EXPECT_FALSE(segment.controlPointOnParent());
    AnthropoBodySection section;
    section.setIsDefinedFromParent(false); // sections always stand on their parent
    EXPECT_TRUE(section.isDefinedFromParent());
}

// ---- state table: what each change recomputes. The sample's Trunk and Waist start computed
// with their targets; a change shows as a new source stamp after the next measure (recomputed)
// and as a target stamp of -1 (target dropped).

struct StateCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // Applied to a gauge whose Waist already has both its source and its target computed.
    std::function<void(BodyGauge&)> change;
    bool renewsSource; // recomputed at the next measure, or restamped
    bool dropsTarget;
};

// Joins the shared sample model of SampleTest with one row of the table per test.
class StateTable : public SampleTest, public ::testing::WithParamInterface<StateCase>
{
};

// Each row starts from a new gauge, so no row sees the changes of another.
TEST_P(StateTable, ChangeInvalidates)
{
    BodyGauge gauge = sampleGauge();
    AbstractAnthropoComponentNode* waist = gauge.getAnthropoComponent("Waist");
    // Computing the target needs the source too, so this one call gives the Waist both stamps. The
    // two assertions below stop the test if either is absent, because a dropped stamp could then
    // not be told from one that was never set.
    waist->getComponentControlPointsTarget(sample());
    const ModificationStamp source = waist->getSourceMTime();
    ASSERT_NE(source, noStamp);
    ASSERT_NE(waist->getTargetMTime(), noStamp);
    GetParam().change(gauge);
    // Read before anything is measured again: the change itself has to drop the target, not the
    // next computation.
    EXPECT_EQ(waist->getTargetMTime() == noStamp, GetParam().dropsTarget);
    // This measure gives a reset source its new stamp. A source that is still valid is returned as
    // it is and keeps the old one, which is what rows with renewsSource false expect.
    waist->getComponentCoord(sample());
    EXPECT_EQ(waist->getSourceMTime() != source, GetParam().renewsSource);
}

AnthropoBodySection& waistOf(BodyGauge& g)
{
    // Dereferenced without a check, so the gauge must have a section named Waist.
    return *g.getAnthropoBodySection("Waist");
}

// The rows fall into three groups. Changes of place, shape, entity or parameter renew the source
// and drop the target, also when they are made on the parent Trunk. Changes that concern targets
// drop the target and leave the measured source alone. A change on the Chest, which is not above
// the Waist, touches neither.
INSTANTIATE_TEST_SUITE_P(
    Node, StateTable,
    ::testing::Values(
        StateCase{"Position", [](BodyGauge& g) { waistOf(g).setPosition(0.3); }, true, true},
        StateCase{"ParentMoves", [](BodyGauge& g) { g.getAnthropoComponent("Trunk")->setPosition(0.1); }, true, true},
        StateCase{"Tilt", [](BodyGauge& g) { waistOf(g).setTiltangle(5.0); }, true, true},
        StateCase{"Entity", [](BodyGauge& g) { waistOf(g).setEntity("Skin_of_neck"); }, true, true},
        StateCase{"CenterOnParent", [](BodyGauge& g) { waistOf(g).setCenterOnParent(true); }, true, true},
        StateCase{"ResetComponent", [](BodyGauge& g) { waistOf(g).resetComponent(); }, true, true},
        StateCase{"DimensionTarget",
                  [](BodyGauge& g) { g.getAnthropoBodyDimension("Waist_circumference")->setTargetValue(1.1); }, false,
                  true},
        StateCase{"ResetTarget", [](BodyGauge& g) { waistOf(g).resetTarget(); }, false, true},
        StateCase{"ParentTarget", [](BodyGauge& g) { g.getAnthropoComponent("Trunk")->resetTarget(); }, false, true},
        StateCase{"RemoveDimension",
                  [](BodyGauge& g) { waistOf(g).removeAnthropoBodyDimension("Waist_circumference"); }, false, true},
        // Only the stamps: a new source stamp without a computation, the target stamp dropped.
        StateCase{"ControlPointParameter", [](BodyGauge& g) { waistOf(g).setControlPointParameter(USED_BONE, 0.5); },
                  true, true},
        StateCase{"SiblingChanges", [](BodyGauge& g) { g.getAnthropoBodySection("Chest")->setTiltangle(3.0); }, false,
                  false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

TEST_F(SampleTest, StampsGrowWithEveryComputation)
{
    BodyGauge gauge = sampleGauge();
    AbstractAnthropoComponentNode* trunk = gauge.getAnthropoComponent("Trunk");
    trunk->getComponentCoord(sample());
    const ModificationStamp first = trunk->getSourceMTime();
    // Without the reset the second call would return the kept coordinates under the old stamp, and
    // the comparison below would fail.
    trunk->resetComponent();
    trunk->getComponentCoord(sample());
    EXPECT_GT(trunk->getSourceMTime(), first);
    // A counter that goes up with each computation must not wrap, or an old stamp could compare as
    // newer than a recent one. At 64 bits, even a billion steps a second would take centuries to
    // get there.
    static_assert(sizeof(ModificationStamp) == 8, "stamps are 64-bit counters");
}

TEST_F(SampleTest, NodeStandingOnLandmarkTargetsKeepsItsTarget)
{
    BodyGauge gauge = sampleGauge();
    AbstractAnthropoComponentNode* trunk = gauge.getAnthropoComponent("Trunk");
    std::set<std::string> used;
    // Both ends of the Trunk are given, straight above each other at z = 900 and z = 1600, so the
    // target length is known without measuring: 1600 - 900 = 700.
    ASSERT_TRUE(trunk->setLandmarksTarget(
        {{"Center_Sacral_Plate", {"Center_Sacral_Plate", 1.0, 0.0, {0.0, 0.0, 900.0}}},
         {"Center_atlanto_occipital_joint", {"Center_atlanto_occipital_joint", 1.0, 0.0, {0.0, 0.0, 1600.0}}}},
        used));
    // Not computed yet: a reset does not pretend there is a target.
    trunk->resetTarget();
    EXPECT_FALSE(trunk->isTargetComputed());
    // Asking for the length is what computes the target here; before this line the landmarks were
    // stored but no target existed.
    EXPECT_NEAR(trunk->getValueTarget(sample(), SEGMENT_LENGTH), 700.0, 1e-9);
    const ModificationStamp stamp = trunk->getTargetMTime();
    // The target comes from given coordinates, so a reset has nothing to drop. It stays computed
    // but takes a newer stamp, by which a holder of the old stamp can notice the reset.
    trunk->resetTarget();
    EXPECT_TRUE(trunk->isTargetComputed());
    EXPECT_GT(trunk->getTargetMTime(), stamp);
    // Once the landmarks are taken away the target has lost its ground, so it must go as well.
    trunk->clearLandmarksTarget();
    EXPECT_FALSE(trunk->isTargetComputed());
}

// ---- dimensions

class Dimensions : public SampleTest
{
protected:
    // Each test gets a newly read gauge, because these tests change types, weights and targets.
    void SetUp() override { gauge = sampleGauge(); }
    BodyGauge gauge;
};

TEST_F(Dimensions, OverConstraintIsRefused)
{
    AnthropoBodySection* chest = gauge.getAnthropoBodySection("Chest"); // circumference and depth
    gauge.newAnthropoComponent(DIMENSION, "Chest_width");
    AnthropoBodyDimension* width = gauge.getAnthropoBodyDimension("Chest_width");
    // The type can be set freely while the dimension weighs no component, so the conflict arises
    // at the next call.
    ASSERT_TRUE(width->setType(SECTION_WIDTH));
    // A section's cut is flat, so two different measures settle its two scales in the plane. Chest
    // has circumference and depth already; width would be a third kind.
    EXPECT_FALSE(width->setAnthropoComponent(chest, 1.0));
    // The refusal must leave no half-made link: the section does not list the dimension either.
    EXPECT_EQ(chest->getAnthropoBodyDimensions().count(width), 0u);
    // The answer false does not mean that there is no reference: its name reads Chest afterwards.
    // Callers that act on the result must keep the two apart.
    EXPECT_FALSE(width->setReferenceAnthropoComponent(chest));
    EXPECT_EQ(width->getReferenceAnthropoComponent(), "Chest");
    // A second depth is fine; turning the first into a width then over-constrains: the old type stays.
    gauge.newAnthropoComponent(DIMENSION, "Chest_depth2");
    AnthropoBodyDimension* depth2 = gauge.getAnthropoBodyDimension("Chest_depth2");
    ASSERT_TRUE(depth2->setType(SECTION_DEPTH));
    // Accepted because the kinds are counted, not the dimensions: circumference, depth and depth
    // again are two kinds.
    ASSERT_TRUE(depth2->setReferenceAnthropoComponent(chest));
    AnthropoBodyDimension* depth = gauge.getAnthropoBodyDimension("Chest_depth");
    // With the second depth in place, this change would leave circumference, width and depth,
    // three kinds on one section.
    EXPECT_FALSE(depth->setType(SECTION_WIDTH));
    EXPECT_EQ(depth->getType(), SECTION_DEPTH);
}

TEST_F(Dimensions, TargetsAbsoluteRelativeAndRefused)
{
    AnthropoBodyDimension* waist = gauge.getAnthropoBodyDimension("Waist_circumference");
    AbstractAnthropoComponentNode* node = gauge.getAnthropoComponent("Waist");
    const double circumference = waist->getValue(sample());
    ASSERT_GT(circumference, 0.0);
    waist->setScalingRelative(false);
    // Without a target value the weight reads -1.0. The same node answers 1.0 once the target of
    // 400 is set below.
    EXPECT_EQ(waist->getScalingWeight(node), -1.0);
    waist->setTargetValue(400.0);
    EXPECT_EQ(waist->getTargetValue(sample()), 400.0);
    EXPECT_EQ(waist->getScalingWeight(node), 1.0);
    // Changing the mode drops the stored target, because the same number would mean something
    // else: 400 as a length is plausible, 400 as a factor is not.
    waist->setScalingRelative(true);
    EXPECT_FALSE(waist->isTargetValueDefined());
    waist->setTargetValue(1.25);
    // A relative target is stored as the factor 1.25, and the value asked for is that factor times
    // the measured circumference.
    EXPECT_NEAR(waist->getTargetValue(sample()), 1.25 * circumference, 1e-9);

    korpo::AnthropometricDimensionTarget target("Waist_circumference");
    target.setAbsoluteValue(500.0); // no relative value given
    // The dimension is relative here and the target object brings an absolute value only, so it is
    // refused and the stored 1.25 stays.
    EXPECT_FALSE(waist->setTargetValue(target));
    EXPECT_EQ(waist->storedTargetValue(), 1.25);
    // Through the target object a NaN is refused with false. The overload that takes a plain
    // number throws for the same value, as the loop further down shows.
    target.setRelativeValue(nan);
    EXPECT_FALSE(waist->setTargetValue(target));
    EXPECT_EQ(waist->storedTargetValue(), 1.25);
    target.setRelativeValue(1.1);
    EXPECT_TRUE(waist->setTargetValue(target));
    EXPECT_EQ(waist->storedTargetValue(), 1.1);
    for (double bad : {nan, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(thrownMessage([&] { waist->setTargetValue(bad); }),
                  "Target of body dimension Waist_circumference must be a finite number");
    EXPECT_EQ(waist->storedTargetValue(), 1.1);
}

TEST_F(Dimensions, WeightsAreWrittenWithThreeDecimals)
{
    AnthropoBodyDimension* d = gauge.getAnthropoBodyDimension("Trunk_length");
    // The weight 0.12345 has five decimals, so the file can hold no more than 0.123 and the rest
    // is lost on reading it back.
    d->setAnthropoComponent(gauge.getAnthropoComponent("Trunk"), 0.12345);
    gauge.write(outputFolder() + "/weights.xml");
    // Reading the file and looking at weights needs no body model, so none is attached.
    BodyGauge again;
    again.read(outputFolder() + "/weights.xml");
    EXPECT_EQ(again.getAnthropoBodyDimension("Trunk_length")->sortedComponents().at(0).second, 0.123);
}

// ---- transformation

Frame frame(double angle, const Eigen::Vector3d& axis, const Eigen::Vector3d& origin)
{
    Frame f = Frame::Identity();
    // AngleAxisd expects an axis of length one and an angle in radians. The axis {1, 2, 3} used
    // below has length sqrt(14), so without normalising it the matrix would be no rotation.
    f.linear() = Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
    f.translation() = origin;
    return f;
}

TEST(ComponentTransformationTest, BuildersAndFrames)
{
    ComponentTransformation t;
    const Frame m = frame(0.4, {1, 2, 3}, {5, -2, 7});
    // A zero scale stands for "not scaled", not for a collapse to a point: going from a frame to
    // the same frame with zero scales gives the identity.
    t.setFromFrames(m, Eigen::Vector3d::Zero(), m);
    EXPECT_TRUE(t.transform().isApprox(Frame::Identity()));
    t.setFromFrames(m, {1, 1, 2}, m);
    // Scales act along the axes of the frame and about its origin. With {1, 1, 2} the local point
    // (3, 4, 0) has no z and stays, while (0, 0, 5) goes to (0, 0, 10).
    const Eigen::Vector3d onPlane = m * Eigen::Vector3d(3, 4, 0), onAxis = m * Eigen::Vector3d(0, 0, 5);
    EXPECT_TRUE((t.transform() * onPlane).isApprox(onPlane));
    EXPECT_TRUE((t.transform() * onAxis).isApprox(m * Eigen::Vector3d(0, 0, 10)));

    ComponentTransformation identity, child;
    child.setFromParent(identity, {1, 1, 1}, m);
    EXPECT_TRUE(child.transform().isApprox(Frame::Identity()));

    // A parent that scales and turns: the child turns with it and keeps its own shape.
    ComponentTransformation parent;
    // The first frame is where the points go and the last is where they come from, so this parent
    // scales by 2 and 3 about the world origin, turns by 0.7 and then shifts by 10 along x.
    parent.setFromFrames(frame(0.7, {0, 0, 1}, {10, 0, 0}), {2, 3, 1}, Frame::Identity());
    child.setFromParent(parent, {0, 0, 0}, m);
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    // The parent's factors 2 and 3 must not show in the child: its linear part is the pure turn.
    EXPECT_TRUE(child.transform().linear().isApprox(turn));
    // The child's origin does follow the parent's scaling. The point (5, -2, 7) is scaled to (10,
    // -6, 7), then turned and shifted, and the child has to carry it to the same place.
    EXPECT_TRUE((child.transform() * m.translation()).isApprox(parent.transform() * m.translation()));
}

TEST(ComponentTransformationTest, TargetFrameCoordinatesUndoTheRigidPart)
{
    ComponentTransformation parent, t;
    parent.setFromFrames(frame(1.1, {1, 1, 0}, {0, 4, 0}), {1, 1, 1}, Frame::Identity());
    const Frame local = frame(0.3, {0, 1, 0}, {1, 2, 3});
    t.setFromParent(parent, {1, 1, 1}, local);
    Matrix3X p(3, 3);
    // The initializer fills row by row, so the three points are the columns (1, 0, 0), (0, 1, 0)
    // and (2, 2, 0).
    p << 1, 0, 2, 0, 1, 2, 0, 0, 0;
    const Matrix3X moved = t.apply(local * p);
    // With unit scales the whole movement is rigid, so the coordinates in the moved frame are the
    // original local ones.
    EXPECT_TRUE(t.targetFrameCoordinates(moved, local).isApprox(p, 1e-12));
    EXPECT_TRUE(t.applyInFrame(moved, local).isApprox(p, 1e-12));
    // Scaling by s along the local x axis shows as s in the frame, not hidden by an inverse.
    t.setFromParent(parent, {2, 0, 0}, local);
    // For example, the local point (2, 2, 0) has to come out as (4, 2, 0).
    const Matrix3X q = t.targetFrameCoordinates(t.apply(local * p), local);
    // Starts at 1 because the first point is the reference. Comparing differences tests the
    // scaling apart from any shift: (2, 2, 0) - (1, 0, 0) = (1, 2, 0) becomes (2, 2, 0).
    for (Eigen::Index i = 1; i < p.cols(); ++i)
        EXPECT_TRUE(
            (q.col(i) - q.col(0)).isApprox(Eigen::Vector3d(2, 1, 1).asDiagonal() * (p.col(i) - p.col(0)), 1e-12));
    // The frame sits where the transformation carries the local origin: the scaled points come
    // out at their scaled local coordinates, not shifted.
    EXPECT_TRUE(q.isApprox(Eigen::Vector3d(2, 1, 1).asDiagonal() * p, 1e-12)) << q;
}

TEST(ComponentTransformationTest, RotationFactorIsProper)
{
    Eigen::Matrix3d reflection = Eigen::Matrix3d::Identity();
    reflection(2, 2) = -1;
    // The input has determinant -27, three times a mirror image. Its nearest orthogonal matrix
    // would have determinant -1, so the factor must be corrected to a real rotation, or a
    // component would be turned inside out.
    EXPECT_NEAR(ComponentTransformation::rotationFactor(reflection * 3.0).determinant(), 1.0, 1e-12);
}

} // namespace
} // namespace morva::anthropometricmodel::test
