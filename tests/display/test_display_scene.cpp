// The scene manager with its window (run under Xvfb): what reaches the two renderers under the
// display masks, render blocking and its replayed refresh, and the picking capture pass.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QFutureInterface>
#include <QThread>

#include <vtkActorCollection.h>
#include <vtkCamera.h>
#include <vtkHardwareSelector.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>

#include "ViewHost.h"

using namespace morva;
using namespace displaytest;

namespace {

// A task as the context runs it: started now, finished by finish().
struct Task
{
    QFutureInterface<void> state;
    QFutureWatcher<void> watcher;
    Task()
    {
        // Reported before the watcher is attached, so that the watcher gets a future that is
        // already running.
        state.reportStarted();
        watcher.setFuture(state.future());
    }
    void finish()
    {
        state.reportFinished();
        // The watcher's finished signal is queued; on a loaded machine it can take more than one pass to arrive.
        QElapsedTimer waited;
        // The wait is limited to 10 seconds so that a signal that never comes cannot hang the run.
        // Running out of time raises no failure here; the checks after finish() have to notice it.
        waited.start();
        while (!watcher.isFinished() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents(); // reactions queued by the finished handlers
    }
};

vtkSmartPointer<VtkDisplayActor> sphereActor(double x = 0)
{
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetCenter(x, 0, 0);
    source->SetRadius(1);
    // SetInputData hands over the data without a pipeline connection, so nothing would run the
    // source later. It must be run here, or the mapper would get an empty sphere.
    source->Update();
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(source->GetOutput());
    auto actor = vtkSmartPointer<VtkDisplayActor>::New();
    actor->SetMapper(mapper);
    return actor;
}

bool holds(vtkRenderer* renderer, vtkProp* prop)
{
    // IsItemPresent returns a position counted from 1, with 0 for absent, hence the comparison.
    return renderer->GetViewProps()->IsItemPresent(prop) != 0;
}

class Scene : public ::testing::Test
{
protected:
    // Must stay the first member: the reference and the pointer below are taken from it.
    ViewHost host{320, 240};
    VtkDisplay& display = host.display;
    vtkInternalOpenGLRenderWindow* window = host.window;
};

TEST_F(Scene, FreshManagerDefaults)
{
    EXPECT_TRUE(display.GetUseParallelProjection());
    EXPECT_TRUE(display.GetCamera()->GetParallelProjection());
    EXPECT_FALSE(display.GetRenderEdges());
    EXPECT_FALSE(display.GetRenderNormals());
    EXPECT_EQ(display.GetBlankLevel(), 0);
    EXPECT_TRUE(display.IsResetCameraPending());
    // Both renderers use one camera object, so the picking picture cannot drift from the visible
    // one when the view changes.
    EXPECT_EQ(host.pickableRenderer()->GetActiveCamera(), host.mainRenderer()->GetActiveCamera());
    EXPECT_EQ(window->GetHardwareSelector()->GetRenderer(), host.pickableRenderer());
}

TEST_F(Scene, RenderersFollowTheMasks)
{
    // The overlay plays two parts: it is the actor "O" and also, further down, the point
    // highlights of "E".
    auto entity = sphereActor(), landmark = sphereActor(3), hidden = sphereActor(6), overlay = sphereActor(9);
    display.AddActor(entity, "E", true, ENTITIES, true, true);
    display.AddActor(landmark, "A", true, LANDMARKS, true, false);
    display.AddActor(hidden, "H", true, ENTITIES, false, false);
    display.AddActor(overlay, "O", false, OVERLAYS, false, false);
    entity->SetPointHighlights(overlay); // highlights of a hidden actor are hidden too
    display.ActivateDisplayMode(OVERLAYS);
    host.refresh();
    // An actor is drawn when its mode is active, and can be picked only if it was also added as
    // pickable. "H" is therefore drawn in spite of its variable's name, while the landmark is in
    // neither renderer until its mode is switched on.
    const struct
    {
        vtkProp* prop;
        bool drawn, picked;
    } before[] = {{entity, true, true}, {landmark, false, false}, {hidden, true, false}, {overlay, true, false}};
    for (const auto& c : before) {
        EXPECT_EQ(holds(host.mainRenderer(), c.prop), c.drawn);
        EXPECT_EQ(holds(host.pickableRenderer(), c.prop), c.picked);
    }

    // Replaces the whole mask, where ActivateDisplayMode adds to it. ENTITIES is now off, so "E"
    // goes, and its highlights go with it although OVERLAYS is still on.
    display.SetDisplayMode(LANDMARKS | OVERLAYS);
    host.refresh();
    EXPECT_TRUE(holds(host.mainRenderer(), landmark));
    EXPECT_TRUE(holds(host.pickableRenderer(), landmark));
    EXPECT_FALSE(holds(host.mainRenderer(), entity));
    EXPECT_FALSE(holds(host.mainRenderer(), overlay)) << "point highlights of a hidden actor";

    // The pickable mask works on its own: the landmark stays in the picture but can no longer be
    // picked.
    display.SetPickableDisplayMode(ENTITIES);
    host.refresh();
    EXPECT_TRUE(holds(host.mainRenderer(), landmark));
    EXPECT_FALSE(holds(host.pickableRenderer(), landmark));
}

TEST_F(Scene, ReplacedAndRemovedActorsLeaveTheRenderers)
{
    auto old = sphereActor(), replacement = sphereActor(2);
    display.AddActor(old, "E", true, ENTITIES, true, true);
    host.refresh();
    ASSERT_TRUE(holds(host.mainRenderer(), old));
    // Adding under a name already in use replaces the old actor, which has to leave both renderers
    // at the next refresh.
    display.AddActor(replacement, "E", true, ENTITIES, true, false);
    host.refresh();
    EXPECT_FALSE(holds(host.mainRenderer(), old));
    EXPECT_FALSE(holds(host.pickableRenderer(), old));
    EXPECT_TRUE(holds(host.mainRenderer(), replacement));
    display.RemoveActor(std::string("E"), true);
    host.refresh();
    EXPECT_EQ(host.mainRenderer()->GetViewProps()->GetNumberOfItems(), 0);
    EXPECT_EQ(replacement->GetReferenceCount(), 1) << "nothing but the test holds a removed actor";
}

TEST_F(Scene, RefreshDuringABlockRunsOnceAfterIt)
{
    display.AddActor(sphereActor(), "E", true, ENTITIES, true, true);
    // Installs the scene of the new actor first, so that it is not counted in the cases below.
    host.refresh();
    // However many refreshes are asked for during a block, they merge into one scene afterwards,
    // and without a request none is installed.
    const struct
    {
        int refreshes;
        int scenesAfter;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}};
    for (const auto& c : cases) {
        const int start = window->GetInstalledSceneCount();
        Task task;
        display.PrepareRenderBlockingAction(task.watcher);
        EXPECT_TRUE(window->renderingBlocked);
        for (int i = 0; i < c.refreshes; ++i)
            display.Refresh();
        // The requests are remembered as a single flag, not counted.
        EXPECT_EQ(display.IsRefreshPending(), c.refreshes > 0);
        host.frame(); // skipped while blocked
        EXPECT_EQ(window->GetInstalledSceneCount(), start);
        task.finish();
        EXPECT_FALSE(window->renderingBlocked);
        EXPECT_FALSE(display.IsRefreshPending());
        host.frame();
        EXPECT_EQ(window->GetInstalledSceneCount(), start + c.scenesAfter) << c.refreshes << " refreshes";
    }
}

TEST_F(Scene, TaskStartedFromTheReactionsKeepsRenderingBlocked)
{
    Task first;
    std::unique_ptr<Task> second;
    // The reaction to the first task's end starts the next task, as the application's loaders do.
    QObject::connect(&first.watcher, &QFutureWatcherBase::finished, [&] {
        // Qt calls the slots of a signal in the order they were connected. This one was connected
        // before the display is given the first watcher, so the second block is in place before
        // any slot connected after it runs.
        second = std::make_unique<Task>();
        display.PrepareRenderBlockingAction(second->watcher);
    });
    display.PrepareRenderBlockingAction(first.watcher);
    // This request has to outlive the first task and be served only when the second one ends.
    display.Refresh();
    first.finish();
    ASSERT_TRUE(second);
    EXPECT_TRUE(window->renderingBlocked) << "the second task is still running";
    EXPECT_TRUE(display.IsRefreshPending());
    const int scenes = window->GetInstalledSceneCount();
    second->finish();
    EXPECT_FALSE(window->renderingBlocked);
    EXPECT_FALSE(display.IsRefreshPending());
    host.frame();
    EXPECT_EQ(window->GetInstalledSceneCount(), scenes + 1);
}

TEST_F(Scene, CameraRequestsDuringABlockAreIgnored)
{
    display.AddActor(sphereActor(), "E", true, ENTITIES, true, true);
    host.refresh();
    // Made while nothing blocks, so it takes effect and gives a known position to compare with.
    display.SetCamera(1);
    double before[3];
    display.GetCamera()->GetPosition(before);
    Task task;
    display.PrepareRenderBlockingAction(task.watcher);
    display.SetCamera(2);
    display.ResetCamera();
    double after[3];
    display.GetCamera()->GetPosition(after);
    // Compared without a tolerance, since an ignored request must not touch the camera at all.
    EXPECT_EQ(std::vector<double>(before, before + 3), std::vector<double>(after, after + 3));
    // Ends the block; otherwise the presets below would be ignored as well.
    task.finish();

    // Direction holds the signs of camera position minus focal point: for axis 1 the camera stands
    // on the -y side with z up. The values 0 and 7 share one view, from -x, which is what numbers
    // outside 1 to 5 are expected to give.
    const struct
    {
        int axis;
        double direction[3], up[3];
    } presets[] = {{1, {0, -1, 0}, {0, 0, 1}}, {2, {0, 0, -1}, {1, 0, 0}}, {3, {1, 0, 0}, {0, 0, 1}},
                   {4, {0, 1, 0}, {0, 0, 1}},  {5, {0, 0, 1}, {1, 0, 0}},  {0, {-1, 0, 0}, {0, 0, 1}},
                   {7, {-1, 0, 0}, {0, 0, 1}}};
    for (const auto& p : presets) {
        display.SetCamera(p.axis);
        double position[3], focal[3], up[3];
        display.GetCamera()->GetPosition(position);
        display.GetCamera()->GetFocalPoint(focal);
        display.GetCamera()->GetViewUp(up);
        for (int k = 0; k < 3; ++k) {
            const double d = position[k] - focal[k];
            // Reduces each component to its sign, with 1e-9 counted as zero, so the distance of
            // the camera plays no part.
            EXPECT_EQ(d > 1e-9 ? 1 : d < -1e-9 ? -1 : 0, int(p.direction[k])) << "axis " << p.axis;
            EXPECT_NEAR(up[k], p.up[k], 1e-9) << "axis " << p.axis;
        }
    }
}

TEST_F(Scene, CapturePassRunsOncePerChange)
{
    auto a = sphereActor(), b = sphereActor(3);
    display.AddActor(a, "A", true, ENTITIES, true, true);
    display.AddActor(b, "B", true, ENTITIES, true, false);
    // Visible edges and a translucent actor give the capture pass something to change, so the
    // checks after it can show that the state was put back.
    display.SetRenderEdges(true);
    display.SetObjectOpacity("B", 0.4f);
    host.refresh();
    EXPECT_EQ(window->GetCapturePassCount(), 0) << "no picking target, no capture";

    window->pickCaptureDisabled = false;
    host.frame();
    EXPECT_EQ(window->GetCapturePassCount(), 1);
    host.frame();
    host.frame();
    EXPECT_EQ(window->GetCapturePassCount(), 1) << "buffers are current until the scene changes";
    // The pass leaves the actors as it found them.
    for (VtkDisplayActor* actor : {a.Get(), b.Get()}) {
        EXPECT_TRUE(actor->GetProperty()->GetEdgeVisibility());
        EXPECT_FALSE(actor->GetForceOpaque());
    }
    EXPECT_TRUE(host.mainRenderer()->GetDraw());
    EXPECT_FALSE(host.pickableRenderer()->GetDraw());
    EXPECT_FALSE(window->selectionPassRunning);

    // Two frames are drawn for each change, so 1 means that the second frame reused the buffers.
    // The order matters: while the camera moves the capture is put off, and the row after it
    // expects the pass once the camera rests.
    const struct
    {
        const char* change;
        std::function<void()> apply;
        int passes;
    } changes[] = {
        {"refresh", [&] { display.Refresh(); }, 1},
        {"visibility of a pickable actor", [&] { display.SetActorVisible("A", false); }, 1},
        {"camera in motion", [&] { display.SetIsCameraInMotion(true); }, 0},
        {"camera at rest", [&] { display.SetIsCameraInMotion(false); }, 1},
        {"render only", [&] { display.Render(); }, 0},
    };
    for (const auto& c : changes) {
        const int before = window->GetCapturePassCount();
        c.apply();
        host.frame();
        host.frame();
        EXPECT_EQ(window->GetCapturePassCount() - before, c.passes) << c.change;
    }

    display.RemoveActor(std::string("A"), true);
    display.RemoveActor(std::string("B"), true);
    const int before = window->GetCapturePassCount();
    host.refresh();
    EXPECT_EQ(window->GetCapturePassCount(), before) << "no pickable actor, no capture";
}

TEST_F(Scene, NormalsActorsFollowTheSwitch)
{
    display.AddActor(sphereActor(), "E", true, ENTITIES, true, true);
    display.AddActor(sphereActor(3), "L", true, LANDMARKS, true, false);
    display.SetRenderNormals(true);
    ASSERT_TRUE(display.GetRenderNormals());
    ASSERT_TRUE(display.HasActor("E_normals"));
    EXPECT_FALSE(display.HasActor("L_normals"));
    // Normals come as a separate actor named after its owner. It has its own display mode, which
    // the switch also activates, and it is not pickable, so it cannot catch a click meant for the
    // surface.
    VtkDisplayActor* normals = (*display.GetDisplayActors())["E_normals"];
    EXPECT_EQ(normals->GetDisplayMode(), NORMALS);
    EXPECT_FALSE(normals->GetPickable());
    EXPECT_TRUE(display.IsDisplayModeActive(NORMALS));
    // Added while the switch is on, so it must get its normals at once, without a new
    // SetRenderNormals call.
    display.AddActor(sphereActor(6), "F", false, ENTITIES, true, false);
    EXPECT_TRUE(display.HasActor("F_normals"));
    display.SetRenderNormals(false);
    EXPECT_FALSE(display.HasActor("E_normals"));
    EXPECT_FALSE(display.HasActor("F_normals"));
}

} // namespace
