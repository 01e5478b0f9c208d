// Sections and segments measured on the sample body model, the scale fit, and the geometry
// helpers (angular interpolation, aligning rotation, position along a polyline).
#include "BodyGaugeFixtures.h"

#include "korpo/LandmarkTarget.h"

#include <cmath>
#include <limits>
#include <list>

namespace morva::anthropometricmodel::test {
namespace {

// Measures sections and segments on the sample body model, fits targets to them, and tests the
// geometry helpers on small hand-made point sets. In the fixture a source measure comes from the
// body model as it stands, while a target measure first fits the component to its dimension
// targets and its parent, then measures the result. Both go through one gauge, so a target set in
// a test affects the later target measures of that test but not its source measures. Expected
// values follow from the sample's box-shaped limbs, so they can be checked by hand.
class Geometry : public SampleTest
{
protected:
    void SetUp() override { gauge = sampleGauge(); }
    // The measure on the body model as loaded, which no target changes.
    double value(const std::string& component, AnthropoDimensionType type)
    {
        return gauge.getAnthropoComponent(component)->getValue(sample(), type);
    }
    // The same measure after the fit. Set the dimension targets before calling it.
    double target(const std::string& component, AnthropoDimensionType type)
    {
        return gauge.getAnthropoComponent(component)->getValueTarget(sample(), type);
    }
    BodyGauge gauge;
};

TEST_F(Geometry, SectionAcrossAStraightLimbMeasuresItsBox)
{
    // The thigh runs straight down, so its section cuts the 160 x 145 mm box of the limb's skin.
    EXPECT_NEAR(value("Left_thigh", SEGMENT_LENGTH), 360.0, 1e-9);
    // Twice 160 + 145 mm is 610. The tolerances of the section measures are one percent of the
    // expected value.
    EXPECT_NEAR(value("Left_thigh_section", SECTION_CIRC), 610.0, 6.1);
    EXPECT_NEAR(value("Left_thigh_section", SECTION_DEPTH), 160.0, 1.6);
    EXPECT_NEAR(value("Left_thigh_section", SECTION_WIDTH), 145.0, 1.45);
    const Frame& frame = gauge.getAnthropoComponent("Left_thigh_section")->getLocalFrame(sample());
    // The thigh starts at z = 900 and is 360 mm long, so a section half way down stands at 900 -
    // 180 = 720.
    EXPECT_NEAR(frame.translation().z(), 720.0, 1e-6);
    // The frame's z axis lies along the limb. The absolute value accepts either sense, up or down.
    EXPECT_NEAR(std::fabs(frame.linear()(2, 2)), 1.0, 1e-12);
    EXPECT_NEAR(frame.linear().determinant(), 1.0, 1e-12); // turned half a turn, not mirrored
}

TEST_F(Geometry, TiltedSectionMeasuresTheSlantedCut)
{
    const Matrix3X& trunk = gauge.getAnthropoComponent("Trunk")->getComponentCoord(sample());
    const Eigen::Vector3d chord = trunk.col(1) - trunk.col(0);
    // The cosine of the angle between the trunk's chord and the vertical, from which the expected
    // lengths of the slanted cut follow.
    const double cosine = chord.z() / chord.norm();
    // The cut is square to the leaning chord, so the 240 mm depth of the box is crossed at a slant
    // and becomes 240 / cosine. The width of 320 mm lies across the lean and keeps its length.
    EXPECT_NEAR(value("Waist", SECTION_CIRC), 2.0 * (240.0 / cosine + 320.0), 0.01 * 2.0 * (240.0 / cosine + 320.0));
    EXPECT_NEAR(value("Waist", SECTION_DEPTH), 240.0 / cosine, 2.4);
    EXPECT_NEAR(value("Waist", SECTION_WIDTH), 320.0, 3.2);
    // A section refuses a segment's measure with an exception, unlike an empty cut, which gives a
    // value of -1.
    EXPECT_EQ(thrownMessage([&] { value("Waist", SEGMENT_LENGTH); }), "Unknown dimensions type for a body section");
}

TEST_F(Geometry, SectionControlPointsInOrder)
{
    // Centre, width max/min, depth max/min, then 0, 90, 180 and -90 degrees.
    const Matrix3X& points = gauge.getAnthropoComponent("Waist")->getComponentControlPoints(sample());
    // One centre, four extreme points and four points at fixed angles.
    ASSERT_EQ(points.cols(), 9);
    const Frame& frame = gauge.getAnthropoComponent("Waist")->getLocalFrame(sample());
    // The Isometry hint inverts by transposing the rotation, which is right as long as the frame
    // contains no scale.
    const Matrix3X local = frame.inverse(Eigen::Isometry) * points;
    EXPECT_NEAR(local.col(0).norm(), 0.0, 1e-9);
    // Width runs along the frame's y axis and depth along its x axis. Half of 320 is 160 and half
    // of 240 is 120, so the limits 150 and 110 leave room for rounded or slanted outlines but
    // catch swapped columns.
    EXPECT_GT(local(1, 1), 150.0);
    EXPECT_LT(local(1, 2), -150.0);
    EXPECT_GT(local(0, 3), 110.0);
    EXPECT_LT(local(0, 4), -110.0);
    EXPECT_TRUE(local.allFinite());
    for (int c = 5; c < 9; ++c) {
        const double angle = std::atan2(local(1, c), local(0, c)) * 180.0 / M_PI;
        // Columns 5, 6 and 7 give 0, 90 and 180. Column 8 would give 270 and is written as -90,
        // the same direction.
        const double expected = c == 8 ? -90.0 : 90.0 * (c - 5);
        // The remainder takes the difference around the circle: a measured -179.9 against 180 is
        // -359.9, which becomes 0.1 instead of failing.
        EXPECT_NEAR(std::remainder(angle - expected, 360.0), 0.0, 1.0) << c;
    }
}

TEST_F(Geometry, SegmentsMeasureBetweenTheirLandmarks)
{
    // Humerus head to wrist, nearly straight down: the polyline is a little longer than the chord.
    EXPECT_NEAR(value("Left_arm", SEGMENT_MULTILENGTH), 560.0, 1.0);
    EXPECT_NEAR(value("Left_arm", SEGMENT_LENGTH), 560.0, 1.0);
    // Strictly longer, which also shows that the arm has a via point off the straight line. With
    // two points both measures would be equal.
    EXPECT_GT(value("Left_arm", SEGMENT_MULTILENGTH), value("Left_arm", SEGMENT_LENGTH));
    const Matrix3X& lowerLeg = gauge.getAnthropoComponent("Left_lower_leg")->getComponentCoord(sample());
    ASSERT_EQ(lowerLeg.cols(), 2);
    EXPECT_NEAR(value("Left_lower_leg", SEGMENT_LENGTH), (lowerLeg.col(1) - lowerLeg.col(0)).norm(), 1e-12);
}

TEST_F(Geometry, FitReachesTheTargets)
{
    const double circumference = value("Chest", SECTION_CIRC), depth = value("Chest", SECTION_DEPTH);
    // The Chest has two targets here. Depth fixes one scale of the cut, and the circumference then
    // decides the scale across it.
    gauge.getAnthropoBodyDimension("Chest_depth")->setTargetValue(1.1 * depth);
    gauge.getAnthropoBodyDimension("Chest_circumference")->setTargetValue(1.05 * circumference);
    EXPECT_NEAR(target("Chest", SECTION_DEPTH), 1.1 * depth, 1e-6 * depth);
    // Circumference is a sum of lengths and in general not proportional to either scale, so it
    // gets a wider tolerance than depth.
    EXPECT_NEAR(target("Chest", SECTION_CIRC), 1.05 * circumference, 1e-4 * circumference);

    gauge.getAnthropoBodyDimension("Left_thigh_circumference")->setTargetValue(732.0); // 1.2 x 610
    EXPECT_NEAR(target("Left_thigh_section", SECTION_CIRC), 732.0, 0.5);
    // With a circumference target alone, both directions of the cut scale alike, so depth grows by
    // the same 732 / 610 = 1.2.
    EXPECT_NEAR(target("Left_thigh_section", SECTION_DEPTH) / value("Left_thigh_section", SECTION_DEPTH), 1.2, 1e-9);

    gauge.getAnthropoBodyDimension("Left_thigh_length")->setTargetValue(400.0);
    EXPECT_NEAR(target("Left_thigh", SEGMENT_LENGTH), 400.0, 1e-9);
    // The section on the thigh follows its parent's rotation only: its own measures stay.
    EXPECT_NEAR(target("Left_thigh_section", SECTION_CIRC), 732.0, 0.5);

    // The Waist's dimension is relative, so 1.1 is a factor; the Chest and thigh dimensions above
    // took lengths in millimetres.
    gauge.getAnthropoBodyDimension("Waist_circumference")->setTargetValue(1.1); // relative
    EXPECT_NEAR(target("Waist", SECTION_CIRC), 1.1 * value("Waist", SECTION_CIRC), 1e-6);
}

TEST_F(Geometry, ChildrenFollowTheirParentsTarget)
{
    // The thigh grows from 360 to 400 mm about the hip, so the knee goes 40 mm down. The thigh's
    // section and a lower leg hung on the thigh's end with landmark targets at the ankle follow
    // the thigh's target, not its source.
    auto* leg = dynamic_cast<AnthropoBodySegment*>(gauge.getAnthropoComponent("Left_lower_leg"));
    // The cast gives null when the component is no segment, and the calls below would then
    // dereference it.
    ASSERT_NE(leg, nullptr);
    // The leg gives up its own first point and starts at position 1.0 of its parent instead, the
    // knee end of the thigh. What remains of its own is the point at the ankle.
    leg->removeViapoint(0);
    leg->setIsDefinedFromParent(true);
    leg->setPosition(1.0);
    std::list<korpo::LandmarkTarget> ankle;
    // Both malleoli are needed: a target for just part of a segment's landmarks is refused.
    for (const char* name : {"Tip_lateral_malleolus_of_left_fibula", "Tip_medial_malleolus_of_left_tibia"}) {
        const Eigen::Vector3d p = sample()->metadata().landmark(name).position(sample()->fem());
        korpo::LandmarkTarget t(name);
        // The ankle goes 60 mm down (axis 2) and keeps its other two coordinates.
        for (unsigned axis = 0; axis < 3; ++axis)
            t.value()[axis] = p[axis] + (axis == 2 ? -60.0 : 0.0);
        ankle.push_back(t);
    }
    // The returned list names the landmarks that the body model does not have; here both exist.
    EXPECT_TRUE(gauge.setLandmarksTarget(ankle).empty());
    gauge.getAnthropoBodyDimension("Left_thigh_length")->setTargetValue(400.0);

    const Matrix3X& thigh = gauge.getAnthropoComponent("Left_thigh")->getComponentCoordTarget(sample());
    const Matrix3X& legTarget = leg->getComponentCoordTarget(sample());
    ASSERT_EQ(legTarget.cols(), 2);
    // The knee starts at 900 - 360 = 540 and goes to 900 - 400 = 500.
    EXPECT_NEAR(thigh(2, 1), 500.0, 1e-9);
    EXPECT_TRUE(legTarget.col(0).isApprox(thigh.col(1), 1e-12)) << legTarget.col(0).transpose();
    // The leg's transformation carries its source start onto that target start.
    const Matrix3X& legSource = leg->getComponentCoord(sample());
    // Coordinates and transformation are obtained by separate calls and must agree, or points
    // moved by the transformation would part from the segment.
    EXPECT_TRUE(leg->getTransformationTarget(sample()).apply(legSource).isApprox(legTarget, 1e-9));
    const Matrix3X& section = gauge.getAnthropoComponent("Left_thigh_section")->getComponentCoordTarget(sample());
    // The section stays half way down the longer thigh: 900 - 180 * 400 / 360 = 700, where it was
    // at 720. The cut is level, so the mean height is the height of the section.
    EXPECT_NEAR(section.row(2).mean(), 900.0 - 180.0 * 400.0 / 360.0, 1e-6);
}

TEST_F(Geometry, EmptyCutGivesNoValueAndNoFactor)
{
    gauge.newAnthropoComponent(SECTION, "Off");
    AnthropoBodySection* off = gauge.getAnthropoBodySection("Off");
    off->setParent(gauge.getAnthropoComponent("Left_arm"));
    off->setPosition(0.5);
    off->setEntity("Skin_of_head"); // far above the arm: the plane misses it
    gauge.newAnthropoComponent(DIMENSION, "Off_circumference");
    AnthropoBodyDimension* d = gauge.getAnthropoBodyDimension("Off_circumference");
    d->setType(SECTION_CIRC);
    ASSERT_TRUE(d->setReferenceAnthropoComponent(off));
    // The target is valid although nothing can be measured. Fitting it would mean dividing by a
    // circumference that does not exist.
    d->setTargetValue(500.0);
    // -1.0 stands for "no value", so callers must test for it before they use the result as a
    // length.
    EXPECT_EQ(d->getValue(sample()), -1.0);
    // With no columns the section adds nothing when control points are gathered, and its
    // transformation and its point frame below stay the identity instead of turning into NaN.
    EXPECT_EQ(off->getComponentControlPoints(sample()).cols(), 0);
    EXPECT_TRUE(off->getTransformationTarget(sample()).transform().isApprox(Frame::Identity()));
    EXPECT_TRUE(off->getPointatPosition(sample(), 0.5).isApprox(Frame::Identity()));
}

TEST(SectionGeometry, Measures)
{
    Matrix3X square(3, 4);
    // Filled row by row: the corners (0, 0), (2, 0), (2, 1) and (0, 1) of a rectangle, with the
    // first one not repeated.
    square << 0, 2, 2, 0, 0, 0, 1, 1, 0, 0, 0, 0;
    // 2 + 1 + 2 + 1 = 6, so the edge from the last point back to the first is counted even when
    // the contour is left open.
    EXPECT_DOUBLE_EQ(AnthropoBodySection::computeSectionCircumference(square), 6.0);
    EXPECT_DOUBLE_EQ(AnthropoBodySection::computeSectionDetph(square), 2.0);
    EXPECT_DOUBLE_EQ(AnthropoBodySection::computeSectionWidth(square), 1.0);
    // A single point has no edge and gives 0 instead of reading beyond the columns.
    EXPECT_DOUBLE_EQ(AnthropoBodySection::computeSectionCircumference(square.leftCols(1)), 0.0);
}

struct AngularCase
{
    // In degrees.
    double angle;
    // The two points the angle is interpolated between. The first is not always the nearer one: at
    // 350 degrees it is point 7 (315 degrees), although point 8 is closer.
    Eigen::Index k, j;
    // Weight of the point k; the point j takes what is left up to 1.
    double wk;
};

TEST(SectionGeometry, AngularInterpolationOnAClosedPolyline)
{
    // Eight points of the unit circle every 45 degrees, the first repeated at the end as a
    // stripper returns a closed contour.
    Matrix3X ring(3, 9);
    // Point i stands at i times 45 degrees.
    for (int i = 0; i < 8; ++i)
        ring.col(i) << std::cos(i * M_PI / 4), std::sin(i * M_PI / 4), 0.0;
    ring.col(8) = ring.col(0);
    // The weight falls linearly with the angle. At 10 degrees, point 0 is 10 away and point 1 is
    // 35 away, so point 0 gets 35 / 45. At 350, point 7 is 35 away and gets 10 / 45, and the
    // neighbour is point 8, the repeated first point taken as 360.
    for (const AngularCase c :
         {AngularCase{0.0, 0, 7, 1.0}, AngularCase{10.0, 0, 1, 35.0 / 45.0}, AngularCase{350.0, 7, 8, 10.0 / 45.0},
          AngularCase{170.0, 4, 3, 35.0 / 45.0}, AngularCase{200.0, 4, 5, 25.0 / 45.0}}) {
        const auto pair = AnthropoBodySection::angularInterpolation(ring, c.angle, true);
        EXPECT_EQ(pair.k, c.k) << c.angle;
        EXPECT_EQ(pair.j, c.j) << c.angle;
        EXPECT_NEAR(pair.wk, c.wk, 1e-12) << c.angle;
        EXPECT_NEAR(pair.wk + pair.wj, 1.0, 1e-12) << c.angle;
    }
    // Three times the point (1, 0, 0): no angle lies between neighbours, so the usual division
    // would be 0 / 0. The first weight takes the whole instead.
    Matrix3X same(3, 3);
    same << 1, 1, 1, 0, 0, 0, 0, 0, 0;
    const auto pair = AnthropoBodySection::angularInterpolation(same, 90.0, true);
    EXPECT_EQ(pair.wk, 1.0);
    EXPECT_EQ(pair.wj, 0.0);
}

TEST(SegmentGeometry, AligningRotation)
{
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second direction is opposite to z, where the cross product vanishes and gives no axis to
    // turn about. The last one is almost opposite: the square of 1e-300 underflows to zero, so a
    // test for exact equality with the opposite direction would miss it.
    for (const Eigen::Vector3d& d : {Eigen::Vector3d(0, 0, 2), Eigen::Vector3d(0, 0, -3), Eigen::Vector3d(1, 0, 0),
                                     Eigen::Vector3d(1, -2, 0.5), Eigen::Vector3d(1e-300, 0, -1)}) {
        const Eigen::Matrix3d r = AnthropoBodySegment::aligningRotation(z, d);
        // Turning z onto its opposite could also be done by a mirror image; a determinant of 1
        // excludes that.
        EXPECT_NEAR(r.determinant(), 1.0, 1e-12) << d.transpose();
        EXPECT_TRUE((r * z).isApprox(d.normalized(), 1e-12)) << d.transpose();
    }
    // A zero or NaN direction cannot be normalised, so nothing is turned and no NaN gets into the
    // frame.
    EXPECT_TRUE(AnthropoBodySegment::aligningRotation(z, Eigen::Vector3d::Zero()).isIdentity());
    EXPECT_TRUE(AnthropoBodySegment::aligningRotation(z, Eigen::Vector3d(nan, 0, 0)).isIdentity());
}

TEST(SegmentGeometry, PositionAlongAPolyline)
{
    Matrix3X line(3, 3);
    // The points lie at z = 0, 1 and 3, so the two pieces have unequal lengths, 1 and 2.
    line << 0, 0, 0, 0, 0, 0, 0, 1, 3;
    struct Case
    {
        double position;
        double z;
    };
    // Position is a fraction of the length, not of the number of points. Half of 3 is 1.5, in the
    // second piece; counting points would give 1. One third falls exactly on the middle point.
    for (const Case c : {Case{0.0, 0.0}, Case{1.0, 3.0}, Case{0.5, 1.5}, Case{1.0 / 3.0, 1.0}}) {
        Frame frame = Frame::Identity();
        AnthropoBodySegment::getPointatPosition(line, c.position, frame);
        EXPECT_NEAR(frame.translation().z(), c.z, 1e-12) << c.position;
    }
    // Outside 0 to 1 the frame passed in is left as it was, so callers must start it from a
    // defined value.
    for (double outside : {-0.1, 1.1}) {
        Frame frame = Frame::Identity();
        AnthropoBodySegment::getPointatPosition(line, outside, frame);
        EXPECT_TRUE(frame.isApprox(Frame::Identity()));
    }
    Frame frame = Frame::Identity();
    // Both points coincide, so the total length is zero and a fraction of it must not be formed by
    // division.
    AnthropoBodySegment::getPointatPosition(Matrix3X::Zero(3, 2), 0.5, frame);
    EXPECT_TRUE(frame.matrix().allFinite());
}

TEST(SegmentGeometry, ViaPointIndicesAreChecked)
{
    AnthropoBodySegment segment;
    segment.insertViapoint(0);
    segment.addLandmark(0, "A");
    // There is one via point, index 0, so a landmark for index 1 has nowhere to go.
    EXPECT_THROW(segment.addLandmark(1, "B"), std::out_of_range);
    EXPECT_THROW(segment.removeViapoint(3), std::out_of_range);
    // Inserting beyond the end would leave a gap in the via points.
    EXPECT_THROW(segment.insertViapoint(2), std::out_of_range);
    segment.setControlPointViaPoint(9, true); // ignored
    // Asking about an index that does not exist gives false, whereas the landmark and via point
    // calls above throw.
    EXPECT_FALSE(segment.getControlPointViaPoint(9));
    // The refused calls left nothing behind: "A" is still the one landmark.
    EXPECT_EQ(segment.getLandmarks().size(), 1u);
}

} // namespace
} // namespace morva::anthropometricmodel::test
