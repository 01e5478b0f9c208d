// Clicks at every device pixel ratio (run under Xvfb): the picture has the item's size times the
// ratio in pixels, and a click must reach the interactor where it falls on that picture, so that it
// picks what is under the cursor. Qt fixes the ratio when the application starts: each ratio runs
// in a child process of this program with its own scale factor.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include <QMouseEvent>
#include <QProcess>

#include <vtkRenderWindowInteractor.h>

#include "SampleScene.h"

using namespace morva;
using namespace displaytest;

namespace {

struct Ratio
{
    const char* name;
    const char* factor; // QT_SCALE_FACTOR
    double value;
};

void PrintTo(const Ratio& r, std::ostream* out)
{
    *out << r.factor;
}

const char* const childMark = "MORVA_PIXEL_RATIO_CHILD";

class PixelRatio : public ::testing::TestWithParam<Ratio>
{
protected:
    // Runs this very test in a child process at the ratio; true when it ran here already.
    bool runInChild()
    {
        if (qEnvironmentVariableIsSet(childMark))
            return false;
        app();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString filter = QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", GetParam().factor);
        env.insert(childMark, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("/proc/self/exe", {filter});
        const bool ended = child.waitForFinished(300000);
        const std::string output = child.readAll().toStdString();
        EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return true;
    }
};

TEST_P(PixelRatio, ClickReachesTheInteractorInPicturePixelsAndPicksTheHead)
{
    if (runInChild())
        return;
    const double ratio = GetParam().value;
    ViewHost host(320, 400);
    ASSERT_DOUBLE_EQ(host.view->devicePixelRatio(), ratio);
    addSampleModel(host.display, sampleModel());
    host.display.SetObjectColor("Skin_of_head", 0xff0000ddu); // blue: a selected actor turns green
    host.display.SetCamera(3);                                // from the front
    host.refresh(true);
    host.display.DeselectAllActors();
    const auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent e(type, at, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(host.item, &e);
    };
    const auto press = [&](QPointF at) {
        send(QEvent::MouseButtonPress, at);
        send(QEvent::MouseButtonRelease, at);
    };

    // The interactor's size is the picture's; a press or a double click at item position (10, 20)
    // reaches it at (10, 20) times the ratio, rows counted from the bottom.
    vtkRenderWindowInteractor* interactor = host.window->GetInteractor();
    const int width = qRound(320 * ratio), height = qRound(400 * ratio);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
        SCOPED_TRACE(type == QEvent::MouseButtonPress ? "press" : "double click");
        send(type, QPointF(10, 20));
        EXPECT_EQ(interactor->GetSize()[0], width);
        EXPECT_EQ(interactor->GetSize()[1], height);
        EXPECT_EQ(interactor->GetEventPosition()[0], qRound(10 * ratio));
        EXPECT_EQ(interactor->GetEventPosition()[1], height - 1 - qRound(20 * ratio));
        send(QEvent::MouseButtonRelease, QPointF(10, 20));
    }

    // A click in the middle of the head, where the picture shows it, selects the head.
    host.display.SetPickingType(3); // entities
    host.frame();                   // the capture pass runs on this frame
    const QImage before = host.frame();
    ASSERT_EQ(before.width(), width);
    ASSERT_EQ(before.height(), height);
    const Census head = census(before, Px::Blue);
    ASSERT_GT(head.count, 50);
    press(QPointF(head.meanX / ratio, head.meanY / ratio));
    EXPECT_EQ(host.display.GetSelectedActorNames().join(", ").toStdString(), "Skin_of_head");
    host.frame();
    const QImage after = host.frame();
    ViewHost::save(after, std::string("pixel_ratio_") + GetParam().name + "_head_picked");
    const Census green = census(after, Px::Green);
    EXPECT_GT(green.count, head.count * 8 / 10) << "the picked head is drawn in the selection colour";
    EXPECT_NEAR(green.meanY, head.meanY, 0.05 * height);
    EXPECT_LT(census(after, Px::Blue).count, head.count / 10);
}

INSTANTIATE_TEST_SUITE_P(Ratios, PixelRatio,
                         ::testing::Values(Ratio{"one", "1", 1.0}, Ratio{"one_and_a_half", "1.5", 1.5},
                                           Ratio{"two", "2", 2.0}),
                         [](const ::testing::TestParamInfo<Ratio>& info) { return std::string(info.param.name); });

} // namespace
