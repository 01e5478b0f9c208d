// Landmark and dimension targets, the gathering of control points and their hand-over to the
// kriging parameters object, and new measures after the body model moved.
#include "BodyGaugeFixtures.h"

#include "deformation/IntermediateTargetsInterface.h"
#include "korpo/FEModelVTK.h"
#include "korpo/LandmarkTarget.h"

#include <algorithm>
#include <limits>

namespace morva::anthropometricmodel::test {
namespace {

// Follows targets from the caller to the kriging parameters. Dimension targets and landmark
// targets are first stored in the gauge; updateControlPoints then gathers matching source and
// target points and hands them to the kriging interface, separated into bone and skin. Points are
// paired by index, so both containers must keep the same order. A second update without a change
// hands nothing over, and a list of landmarks with a fault is refused as a whole. Measures are
// kept until resetModel, also when the body model has moved.
korpo::LandmarkTarget landmarkTarget(const std::string& name, std::vector<double> xyz, double bone = 1.0,
                                     double skin = 0.0)
{
    korpo::LandmarkTarget t(name);
    // Sets just the coordinates given, so a two-number list makes the incomplete target that one
    // of the failure cases needs.
    for (unsigned axis = 0; axis < xyz.size(); ++axis)
        t.value()[axis] = xyz[axis];
    t.setKrigingUseBone(bone);
    t.setKrigingUseSkin(skin);
    return t;
}

class HandOver : public SampleTest
{
protected:
    void SetUp() override
    {
        gauge = sampleGauge();
        // Starts each test without target values, so that the points that move are those a test
        // asks for.
        gauge.clearTargetsValue();
        // An easily recognised number, found again in the weights of the gathered points.
        gauge.setGlobalNugget(0.25);
    }
    IntermediateTargetsInterface& kriging() { return *gauge.getKrigingInterface(); }
    BodyGauge gauge;
};

TEST_F(HandOver, GatheredPairsFollowDimensionsThenFreeLandmarks)
{
    gauge.getAnthropoBodyDimension("Trunk_length")->setTargetValue(700.0);
    gauge.getAnthropoBodyDimension("Waist_circumference")->setTargetValue(1.05);
    const Eigen::Vector3d asis = sample()->metadata().landmark("LASIS").position(sample()->fem());
    // A name unknown to the body model is returned to the caller and does not stop the others. The
    // known landmark goes 10 mm along x, as a skin point and not a bone point.
    EXPECT_EQ(gauge.setLandmarksTarget({landmarkTarget("LASIS", {asis.x() + 10, asis.y(), asis.z()}, 0.0, 1.0),
                                        landmarkTarget("No_such_landmark", {0, 0, 0})}),
              (std::list<std::string>{"No_such_landmark"}));
    gauge.updateControlPoints();

    // Per dimension in name order, each weighted component's points, a component once however many
    // dimensions weigh it (Chest has two).
    std::size_t expected = 0;
    std::vector<std::string> blocks;
    for (const std::string& d : gauge.listAnthropoBodyDimension())
        for (const auto& entry : gauge.getAnthropoBodyDimension(d)->sortedComponents()) {
            // Counted at its first dimension; later dimensions that weigh the same component add
            // no points.
            if (std::find(blocks.begin(), blocks.end(), entry.first->name()) != blocks.end())
                continue;
            blocks.push_back(entry.first->name());
            expected += static_cast<std::size_t>(entry.first->getComponentControlPoints(sample()).cols());
        }
    // Two Chest dimensions come first in name order but make one block, so the block after it is
    // already Head.
    EXPECT_EQ(blocks.front(), "Chest");
    EXPECT_EQ(blocks.at(1), "Head");
    // The thigh section's leftmost and rearmost points fall on one corner of the limb's box: that
    // source is handed over once, so that the kriging system stays regular without a nugget.
    --expected;
    const auto& source = gauge.getControlPointsSource();
    const auto& target = gauge.getControlPointsTarget();
    // One more than the components give: the free landmark, which comes last.
    ASSERT_EQ(source.getNbControlPt(), expected + 1);
    ASSERT_EQ(target.getNbControlPt(), expected + 1);
    const korpo::ControlPt3dCont& points = source.getControlPt3dCont();
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_GT((points[i] - points[j]).norm(), 1e-6) << i << " " << j;
    EXPECT_EQ(source.getControlPointRole(), korpo::InteractionControlPoint::SOURCE);
    EXPECT_EQ(target.getControlPointRole(), korpo::InteractionControlPoint::TARGET);
    EXPECT_EQ(source.getWeight().size(), expected); // the free landmark adds no weight
    EXPECT_EQ(source.getWeight().front(), 0.25);
    // A pair is either used as bone or skin on both sides, otherwise the sources and targets
    // handed over would no longer match.
    EXPECT_EQ(target.getAssociationSkin(), source.getAssociationSkin());
    // Compared exactly, because the source is the landmark's own position with nothing computed on
    // it.
    EXPECT_EQ(source.getControlPt3dCont().back(), asis);
    EXPECT_EQ(target.getControlPt3dCont().back(), Eigen::Vector3d(asis.x() + 10, asis.y(), asis.z()));

    // The trunk's two via points, moved to a 700 mm chord.
    const Matrix3X& trunk = gauge.getAnthropoComponent("Trunk")->getComponentControlPoints(sample());
    ASSERT_EQ(trunk.cols(), 2);
    // Looks a source point up by exact equality and returns the target with the same index. The
    // expectation does not end the lambda; for a point that was not found, at() throws.
    const auto at = [&](const Eigen::Vector3d& p) {
        const auto it = std::find(points.begin(), points.end(), p);
        EXPECT_NE(it, points.end());
        return target.getControlPt3dCont().at(static_cast<std::size_t>(it - points.begin()));
    };
    EXPECT_NEAR((at(trunk.col(1)) - at(trunk.col(0))).norm(), 700.0, 1e-9);
    // Handed over: segments' points are bone points (the head's and the feet's skin points too),
    // sections' skin points, the landmark skin.
    std::size_t bones = 0, skin = 0;
    for (double v : source.getAssociationBones())
        bones += v >= 0.5;
    for (double v : source.getAssociationSkin())
        skin += v >= 0.5;
    // A point at 0.5 or more in both associations is counted twice, and that is the case for three
    // points, hence the 3 above the number of points.
    EXPECT_EQ(bones + skin, source.getNbControlPt() + 3);
    EXPECT_EQ(kriging().boneSourceCP().size(), bones);
    EXPECT_EQ(kriging().skinSourceCP().size(), skin);
    EXPECT_EQ(kriging().skinWeights().front(), 0.0); // weights not one a point: the global weight (unset)
}

TEST_F(HandOver, NothingChangedNothingHandedOver)
{
    gauge.getAnthropoBodyDimension("Trunk_length")->setTargetValue(700.0);
    gauge.updateControlPoints();
    ASSERT_TRUE(kriging().hasControlPoints());
    // A copy, so that it still holds the old points when the interface is filled again below.
    const auto sources = kriging().boneSourceCP();
    kriging().resetTargets(); // a hand-over would refill the targets
    gauge.updateControlPoints();
    // The global nugget moves no point, so a new value alone must not refill the targets either.
    gauge.setGlobalNugget(0.5);
    gauge.updateControlPoints();
    EXPECT_TRUE(kriging().boneTargetCP().empty());

    // A new target: only the targets are handed over again, the sources stay.
    gauge.getAnthropoBodyDimension("Trunk_length")->setTargetValue(650.0);
    gauge.updateControlPoints();
    // The body model has not changed, so the sources are the same points in the same order, and
    // the new targets still pair with them by index.
    EXPECT_EQ(kriging().boneSourceCP(), sources);
    ASSERT_EQ(kriging().boneTargetCP().size(), sources.size());
}

struct LandmarkFailure
{
    const char* name;
    std::list<korpo::LandmarkTarget> targets;
    // The whole text, line breaks included, since it is compared for equality.
    std::string message;
};

class LandmarkFailures : public HandOver, public ::testing::WithParamInterface<LandmarkFailure>
{
};

// Starts from one valid free landmark, then gives a faulty list that has to be refused without
// trace.
TEST_P(LandmarkFailures, LeaveTheFreeAndSegmentLandmarks)
{
    gauge.setLandmarksTarget({landmarkTarget("LASIS", {1, 2, 3})});
    ASSERT_EQ(gauge.getFreeLandmarksTargets().size(), 1u);
    // Checking comes before storing. In the first case RASIS is valid and stands ahead of the
    // faulty LPSIS, yet it must not be kept: the count below stays 1.
    EXPECT_EQ(thrownMessage([&] { gauge.setLandmarksTarget(GetParam().targets); }), GetParam().message);
    EXPECT_EQ(gauge.getFreeLandmarksTargets().size(), 1u);
    EXPECT_EQ(gauge.getFreeLandmarksTargets().at("LASIS").target, Eigen::Vector3d(1, 2, 3));
    EXPECT_TRUE(gauge.getSegmentLandmarksTargets().empty());
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// Three reasons for a refusal: two coordinates instead of three, a coordinate that is no number,
// and one landmark of the Trunk without the other that its segment needs. The message speaks of a
// segment in each case, also for a landmark that is free.
INSTANTIATE_TEST_SUITE_P(
    Targets, LandmarkFailures,
    ::testing::Values(
        LandmarkFailure{"Incomplete",
                        {landmarkTarget("RASIS", {1, 2, 3}), landmarkTarget("LPSIS", {1, 2})},
                        "[FAILED] Set target landmarks for segment: \nTarget coordinates for landmark LPSIS is "
                        "incomplete.\n"},
        LandmarkFailure{"NotFinite",
                        {landmarkTarget("LPSIS", {1, nan, 3})},
                        "[FAILED] Set target landmarks for segment: \nTarget coordinates for landmark LPSIS are not "
                        "finite numbers.\n"},
        LandmarkFailure{"PartialSegment",
                        {landmarkTarget("Center_Sacral_Plate", {0, 0, 900})},
                        "[FAILED] Set target landmarks for segment: \nMissing landmarks target to fully describe the "
                        "segment Trunk.\n"}),
    [](const ::testing::TestParamInfo<LandmarkFailure>& info) { return info.param.name; });

TEST_F(HandOver, SegmentTakesItsLandmarksAndFreeOnesStayFree)
{
    gauge.setLandmarksTarget({landmarkTarget("Center_Sacral_Plate", {-60, 0, 900}),
                              landmarkTarget("Center_atlanto_occipital_joint", {5, 0, 1600}),
                              landmarkTarget("LASIS", {1, 2, 3})});
    // The two ends of the Trunk belong to its segment and are not listed as free as well; LASIS is
    // in no segment here.
    EXPECT_EQ(gauge.getSegmentLandmarksTargets().size(), 2u);
    EXPECT_EQ(gauge.getFreeLandmarksTargets().size(), 1u);
    const Matrix3X& trunk = gauge.getAnthropoComponent("Trunk")->getComponentCoordTarget(sample());
    // Exact equality is right: each end stands on one landmark, so the target coordinates are
    // taken over without averaging or scaling.
    EXPECT_EQ(Eigen::Vector3d(trunk.col(0)), Eigen::Vector3d(-60, 0, 900));
    EXPECT_EQ(Eigen::Vector3d(trunk.col(1)), Eigen::Vector3d(5, 0, 1600));
}

TEST_F(HandOver, WithoutABodyModelTheCallsFail)
{
    BodyGauge detached;
    // Reading the gauge needs no body model. The calls below do, because they look up landmarks or
    // measure components.
    detached.read(sampleGaugeFile());
    const std::string expected = "no body model is attached to the anthropometric model (setModel)";
    EXPECT_THAT(thrownMessage([&] {
                    detached.setLandmarksTarget({landmarkTarget("LASIS", {1, 2, 3})});
                }),
                ::testing::HasSubstr(expected));
    EXPECT_THAT(thrownMessage([&] { detached.updateControlPoints(); }), ::testing::HasSubstr(expected));
    std::vector<Eigen::Vector3d> a, b;
    EXPECT_THAT(thrownMessage([&] { detached.getControlPoints(a, b, allComponentKinds); }),
                ::testing::HasSubstr(expected));
    // The component gets the model as an argument, so it checks that itself and names the
    // component in its own message.
    EXPECT_EQ(thrownMessage([&] { detached.getAnthropoComponent("Trunk")->getComponentCoord(nullptr); }),
              "Anthropometric component Trunk cannot be measured without a body model");
}

TEST_F(HandOver, MovedModelGivesNewMeasuresAfterReset)
{
    // A copy of its own, because the nodes are moved below and the shared sample must stay as it
    // is. It is declared before the gauge that points to it, so it is destroyed after it.
    std::unique_ptr<korpo::HumanBodyModel> model = loadSampleModel();
    BodyGauge own = sampleGauge(model.get());
    AbstractAnthropoComponentNode* thigh = own.getAnthropoComponent("Left_thigh");
    AbstractAnthropoComponentNode* section = own.getAnthropoComponent("Left_thigh_section");
    const double length = thigh->getValue(model.get(), SEGMENT_LENGTH);
    const double circumference = section->getValue(model.get(), SECTION_CIRC);
    for (const auto& node : model->fem().getNodes())
        node->get() *= 1.1;
    // The nodes were changed directly, so the VTK copy of the mesh has to be brought up to date
    // before new measures are taken.
    model->fem().updateVTKRepresentation();
    EXPECT_EQ(thigh->getValue(model.get(), SEGMENT_LENGTH), length); // kept until the reset
    own.resetModel();
    // The thigh goes from 360 to 396 mm and the section's circumference from about 610 to 671 mm.
    EXPECT_NEAR(thigh->getValue(model.get(), SEGMENT_LENGTH), 1.1 * length, 1e-9);
    EXPECT_NEAR(section->getValue(model.get(), SECTION_CIRC), 1.1 * circumference, 1e-6 * circumference);
}

} // namespace
} // namespace morva::anthropometricmodel::test
