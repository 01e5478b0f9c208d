// Pictures of the sample model in the Qt Quick item (run under Xvfb). Each picture is written
// under test-output/display and judged by pixel classes: model colour where the model must be,
// background where something is hidden or clipped, the head above the feet.

#include <gtest/gtest.h>

#include <vtkUnstructuredGrid.h>

#include "SampleScene.h"

using namespace morva;
using namespace displaytest;

namespace {

class Pictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<ViewHost>();
        addSampleModel(host->display, sampleModel());
    }
    // Red and green (the model's colours) anywhere in the rows [y0, y1).
    static int modelPixels(const QImage& image, int y0 = 0, int y1 = -1)
    {
        return census(image, Px::Red, y0, y1).count + census(image, Px::Green, y0, y1).count;
    }
    std::unique_ptr<ViewHost> host;
};

TEST_F(Pictures, EveryCameraPresetShowsTheModelUpright)
{
    host->refresh(true);
    const struct
    {
        int axis;
        const char* name;
        bool headAbove; // views with z up on screen
    } presets[] = {{1, "camera_1_left", true},  {2, "camera_2_below", false}, {3, "camera_3_front", true},
                   {4, "camera_4_right", true}, {5, "camera_5_above", false}, {0, "camera_0_back", true}};
    const int area = host->view->width() * host->view->height();
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.name);
        host->display.SetCamera(preset.axis);
        const QImage image = host->frame();
        ViewHost::save(image, preset.name);
        EXPECT_GT(modelPixels(image), area / 200);
        EXPECT_EQ(census(image, Px::Other, 0, image.height()).count < area / 10, true);
        if (preset.headAbove) {
            const Census head = census(image, Px::Green), body = census(image, Px::Red);
            ASSERT_GT(head.count, 0);
            ASSERT_GT(body.count, 0);
            EXPECT_LT(head.meanY, body.meanY) << "the head must be above the body";
            EXPECT_LE(head.minY, body.minY);
        }
    }
}

TEST_F(Pictures, EdgesDrawLinesOverTheCells)
{
    host->display.SetCamera(3);
    const QImage plain = host->refresh(true);
    host->display.SetRenderEdges(true);
    const QImage edged = host->frame();
    ViewHost::save(edged, "edges_on");
    // Dark lines over the cells: many model pixels change, the background around stays.
    int changed = 0, outside = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != edged.pixel(x, y)) {
                ++changed;
                outside += classify(plain.pixel(x, y)) == Px::Background;
            }
    EXPECT_GT(changed, modelPixels(plain) / 20);
    EXPECT_LT(outside, changed / 50);
    host->display.SetRenderEdges(false);
    EXPECT_EQ(host->frame(), plain);
}

TEST_F(Pictures, ClipPlaneRemovesTheLowerHalf)
{
    host->display.SetCamera(3);
    const QImage whole = host->refresh(true);
    double bounds[6];
    sampleModel().fem().getFEModelVTK()->getVTKMesh()->GetBounds(bounds);
    host->display.SetGlobalClipPlaneNormal(0, 0, 1);
    host->display.SetGlobalClipPlanePosition((bounds[4] + bounds[5]) / 2);
    host->display.UseGlobalClipping(true);
    const QImage clipped = host->frame();
    ViewHost::save(clipped, "clip_plane_z");

    // Rows of the model's middle on screen: the clip keeps what lies above it.
    const Census all = census(whole, Px::Red);
    const int middle = (all.minY + all.maxY) / 2;
    EXPECT_GT(modelPixels(whole, middle + 10), 1000);
    EXPECT_EQ(modelPixels(clipped, middle + 10), 0);
    EXPECT_GT(modelPixels(clipped, 0, middle - 10), modelPixels(whole, 0, middle - 10) / 2);

    host->display.UseGlobalClipping(false);
    EXPECT_GT(modelPixels(host->frame(), middle + 10), 1000);
}

TEST_F(Pictures, LandmarksFollowTheirDisplayMode)
{
    host->display.SetCamera(3);
    setSkinsVisible(host->display, false);
    host->display.SetDisplayMode(ENTITIES | LANDMARKS);
    const QImage with = host->refresh(true);
    ViewHost::save(with, "bones_with_landmarks");
    EXPECT_GT(census(with, Px::Blue).count, 200);
    EXPECT_GT(census(with, Px::Red).count, 1000);

    host->display.DeactivateDisplayMode(LANDMARKS);
    const QImage without = host->refresh();
    ViewHost::save(without, "bones_landmarks_hidden");
    EXPECT_EQ(census(without, Px::Blue).count, 0);
    EXPECT_GT(census(without, Px::Red).count, 1000);
}

TEST_F(Pictures, FullModelModeShowsTheMeshAlone)
{
    host->display.SetCamera(3);
    host->display.SetDisplayMode(FULL_MODEL);
    const QImage image = host->refresh(true);
    ViewHost::save(image, "full_model");
    EXPECT_GT(census(image, Px::Red).count, 1000);
    EXPECT_EQ(census(image, Px::Green).count, 0); // the head's green belongs to its entity actor
}

} // namespace

namespace {

TEST_F(Pictures, HighlightedNodeGroupAndBlankedModel)
{
    host->display.SetCamera(3);
    host->display.pointRadius = 60.0; // node markers of 6 mm
    host->display.ActivateDisplayMode(OVERLAYS);
    const QImage plain = host->refresh(true);
    const int lower = plain.height() * 3 / 4;
    EXPECT_EQ(census(plain, Px::Green, lower).count, 0);

    // The nodes of the feet, marked by glyphs in the selection colour.
    host->display.SelectNodesByPlane(0, 0, 200, 0, 0, -1, true);
    const QImage nodes = host->refresh();
    ViewHost::save(nodes, "highlighted_feet_nodes");
    EXPECT_GT(census(nodes, Px::Green, lower).count, 100);

    // A band of the trunk's elements, front to back, blanked: the background shows through.
    host->display.deselectAllPoints();
    double origin[3] = {-200, -60, 1050};
    double axes[3][3] = {{400, 0, 0}, {0, 120, 0}, {0, 0, 200}};
    host->display.SelectByBox(origin, axes, PICK_DEFAULT, korpo::SELECT_ELEMENTS, false);
    host->display.HighlightElementsByScalarsOff();
    const QImage before = host->refresh();
    host->display.BlankSelectedElements();
    const QImage blanked = host->refresh();
    ViewHost::save(blanked, "blanked_trunk_band");
    const Census trunk = census(before, Px::Red, plain.height() / 4, plain.height() / 2);
    const auto backgroundNear = [&](const QImage& image) {
        int n = 0;
        for (int y = int(trunk.meanY) - 15; y <= int(trunk.meanY) + 15; ++y)
            for (int x = int(trunk.meanX) - 10; x <= int(trunk.meanX) + 10; ++x)
                n += classify(image.pixel(x, y)) == Px::Background;
        return n;
    };
    EXPECT_EQ(backgroundNear(before), 0);
    EXPECT_GT(backgroundNear(blanked), 50) << "the blanked band opens the trunk";
    host->display.Unblank(true);
    EXPECT_EQ(backgroundNear(host->refresh()), 0);
}

} // namespace
