// Anthropometric scaling of the sample project: segment lengths and the stature reach their targets
// after re-measuring, and a run with a target that failed does not end by claiming full success.
#include "deformation/ScalingDrivers.h"

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/BodyGauge.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"
#include "korpo/AnthropometricDimensionTarget.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"
#include "ontobase/ontobase.h"

#include <QtGlobal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace morva;

std::vector<std::string>* captured = nullptr;

void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (captured)
        captured->push_back(text.toStdString());
}

class AnthropoScaling : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ontobase::init(MORVA_BIN_DIR);
        project.model().read(std::string(MORVA_SHARE_DIR) + "/project/sample.mmd");
        // No nugget: the sample's skin is several separate shells, and the skin system stays
        // regular only because the surface distance solves each shell on its own.
        importSimplifiedScalableModel(project,
                                      std::string(MORVA_SHARE_DIR) + "/bodygauge/sample_anthropometricModel.xml");
        addTargets(ratios);
    }

    // Absolute targets at these ratios of the measures now.
    void addTargets(const std::map<std::string, double>& given)
    {
        for (const auto& [name, ratio] : given) {
            wanted[name] = ratio * gauge().getAnthropoBodyDimension(name)->getValue(&project.model());
            korpo::AnthropometricDimensionTarget t(name);
            t.setAbsoluteValue(wanted[name]);
            targets.add(t);
        }
    }

    void expectTargetsReached()
    {
        for (const auto& [name, value] : wanted) {
            SCOPED_TRACE(name);
            EXPECT_NEAR(gauge().getAnthropoBodyDimension(name)->getValue(&project.model()), value, 0.01 * value);
        }
    }

    // Runs the driver; returns its log lines.
    std::vector<std::string> scale()
    {
        std::vector<std::string> messages;
        captured = &messages;
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        applyAnthropoScalingTarget(project, targets);
        qInstallMessageHandler(previous);
        captured = nullptr;
        return messages;
    }

    anthropometricmodel::BodyGauge& gauge() { return project.anthropometricModel(); }

    std::map<std::string, double> ratios{{"Left_thigh_length", 1.06}, {"Trunk_length", 1.04}};
    std::map<std::string, double> wanted;
    Project project;
    korpo::TargetList targets;
};

TEST_F(AnthropoScaling, SegmentLengthsReachTheirTargets)
{
    scale();
    expectTargetsReached();
}

// A stature target: the sample's stature (top of the head to the left sole) is spread over the leg
// and trunk lengths that have no target of their own; the head and the feet follow unstretched.
struct StatureCase
{
    const char* name;
    std::map<std::string, double> ratios;
    const char* spreadLine;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const StatureCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatureScaling : public AnthropoScaling, public ::testing::WithParamInterface<StatureCase>
{
protected:
    void SetUp() override
    {
        ratios = GetParam().ratios;
        AnthropoScaling::SetUp();
    }
};

TEST_P(StatureScaling, ReachesItsTargetsAfterRemeasuring)
{
    const std::vector<std::string> messages = scale();
    expectTargetsReached();
    EXPECT_THAT(messages, ::testing::Contains(::testing::HasSubstr(GetParam().spreadLine)));
    EXPECT_THAT(messages, ::testing::Contains(::testing::HasSubstr("Stature \"Stature\" after scaling: ")));
    EXPECT_THAT(messages.back(), ::testing::HasSubstr("Model updated"));
    EXPECT_THAT(messages.back(), ::testing::Not(::testing::HasSubstr("failed")));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, StatureScaling,
    ::testing::Values(StatureCase{"Taller",
                                  {{"Stature", 1.05}},
                                  "Stature \"Stature\" from 1760.0 to 1848.0, segment lengths scaled: "
                                  "Left_lower_leg_length x1.0"},
                      StatureCase{"Shorter", {{"Stature", 0.95}}, "Stature \"Stature\" from 1760.0 to 1672.0"},
                      StatureCase{"WithAThighLength",
                                  {{"Stature", 1.04}, {"Left_thigh_length", 1.08}},
                                  "; left to their own targets: Left_thigh"}),
    [](const ::testing::TestParamInfo<StatureCase>& info) { return info.param.name; });

TEST_F(AnthropoScaling, StatureThatCannotBeSpreadCountsAsFailed)
{
    targets = korpo::TargetList();
    wanted.clear();
    addTargets({{"Stature", 1.02},
                {"Left_lower_leg_length", 1.0},
                {"Left_thigh_length", 1.0},
                {"Right_lower_leg_length", 1.0},
                {"Right_thigh_length", 1.0},
                {"Trunk_length", 1.0}});
    const std::vector<std::string> messages = scale();
    EXPECT_THAT(messages, ::testing::Contains(::testing::HasSubstr(
                              "Stature target \"Stature\" not applied: every segment it weights has a target of its "
                              "own")));
    EXPECT_THAT(messages.back(), ::testing::HasSubstr("Model updated with 5 of 6 targets applied, 1 failed"));
}

TEST_F(AnthropoScaling, FailedTargetsAreCountedInTheLastLine)
{
    korpo::AnthropometricDimensionTarget unknown("Neck_length");
    unknown.setAbsoluteValue(100.0);
    targets.add(unknown);
    const std::vector<std::string> messages = scale();
    ASSERT_FALSE(messages.empty());
    EXPECT_THAT(messages.back(), ::testing::HasSubstr("Model updated with 2 of 3 targets applied, 1 failed"));
}

} // namespace
