// Anthropometric scaling of the sample project: segment lengths reach their targets after
// re-measuring, and a run with a target that failed does not end by claiming full success.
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
        // A section's centre lies inside the body: on the skin surface that the surface-distance
        // kernel measures on, it falls onto the vertex of a neighbouring contour point.
        project.moduleParameter().set("Kriging", "defaultNugget", 1e-3);
        importSimplifiedScalableModel(project,
                                      std::string(MORVA_SHARE_DIR) + "/bodygauge/sample_anthropometricModel.xml");
        for (const auto& [name, ratio] : ratios) {
            wanted[name] = ratio * gauge().getAnthropoBodyDimension(name)->getValue(&project.model());
            korpo::AnthropometricDimensionTarget t(name);
            t.setAbsoluteValue(wanted[name]);
            targets.add(t);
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

    const std::map<std::string, double> ratios{{"Left_thigh_length", 1.06}, {"Trunk_length", 1.04}};
    std::map<std::string, double> wanted;
    Project project;
    korpo::TargetList targets;
};

TEST_F(AnthropoScaling, SegmentLengthsReachTheirTargets)
{
    scale();
    for (const auto& [name, value] : wanted) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(gauge().getAnthropoBodyDimension(name)->getValue(&project.model()), value, 0.01 * value);
    }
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
