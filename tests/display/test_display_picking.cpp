// Picks at window positions computed from known geometry (run under Xvfb): a node of the sample
// model is projected to the window, then picked as an actor, a cell, a node; appending styles;
// a rubber band; the mouse style driven by synthetic events through the item.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>

#include <QMouseEvent>

#include <vtkBitArray.h>
#include <vtkCamera.h>
#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkMath.h>
#include <vtkMapper.h>
#include <vtkUnstructuredGrid.h>

#include "PickScene.h"
#include "display/vtkMousePickStyleMORVA.h"
#include "korpo/vtkSelectionTools.h"

using namespace morva;
using namespace displaytest;
using korpo::vtkSelectionTools;

namespace {

using Picking = PickScene;

// The steps run in order on one display, so each row of the table starts from the selection the
// row before it left; reordering rows changes what they prove.
TEST_F(Picking, ActorPicksFollowTheAppendingStyles)
{
    target(3);
    std::array<int, 2> trunk, head;
    frontNode("Skin_of_trunk", trunk);
    frontNode("Skin_of_head", head);
    // Window position near the corner, expected to hit no actor; the steps whose position is null
    // use it.
    int empty[2] = {2, 2};
    int emitted = 0;
    QObject::connect(&display(), &VtkDisplay::actorSelectDeselect, [&] { ++emitted; });
    // Names are gathered into a set so that the comparison doesn't depend on the order in which
    // the display lists them.
    const auto selected = [&] {
        std::set<std::string> names;
        for (const QString& n : display().GetSelectedActorNames())
            names.insert(n.toStdString());
        return names;
    };
    const struct
    {
        std::array<int, 2>* where;
        PICK_APPENDING_STYLE style;
        // The whole selection expected after the step, not just the change. A default pick of the
        // trunk replaces an unselected state, while a default pick of the already selected head
        // empties it.
        std::set<std::string> after;
        // Expected emissions for this step alone. Appending on empty space changes nothing and
        // emits 0, whereas the last row emits 1 although the selection was empty before and stays
        // empty.
        int signalled;
    } steps[] = {
        {&trunk, PICK_DEFAULT, {"Skin_of_trunk"}, 1},
        {&head, PICK_APPEND, {"Skin_of_head", "Skin_of_trunk"}, 1},
        {&trunk, PICK_SUBTRACT, {"Skin_of_head"}, 1},
        {&head, PICK_DEFAULT, {}, 1}, // it was selected before the click
        {&trunk, PICK_DEFAULT, {"Skin_of_trunk"}, 1},
        {nullptr, PICK_APPEND, {"Skin_of_trunk"}, 0},
        {nullptr, PICK_DEFAULT, {}, 1},
        {&head, PICK_RESET, {}, 1},
    };
    for (const auto& s : steps) {
        // Reset for each step, otherwise the counts would add up over the table.
        emitted = 0;
        display().SelectActor(s.where ? s.where->data() : empty, s.style);
        EXPECT_EQ(selected(), s.after) << "style " << s.style;
        EXPECT_EQ(emitted, s.signalled);
    }
}

TEST_F(Picking, CellAndNodePicksFindTheProjectedGeometry)
{
    target(2);
    std::array<int, 2> pixel;
    // The returned id is kept because both halves of the test check against it: the picked cell
    // has to contain this node, and the node pick has to mark it.
    const vtkIdType node = frontNode("Skin_of_trunk", pixel);
    // A cell pick beside the node lands on a cell that uses it.
    int beside[2] = {pixel[0] + 2, pixel[1] + 2};
    display().SelectCell(beside, PICK_DEFAULT, false, true);
    VtkDisplayActor* trunk = actor("Skin_of_trunk");
    EXPECT_EQ(trunk->GetNoSelectedCells(), 1);
    const std::set<vtkIdType> cells = [&] {
        std::set<vtkIdType> out;
        // One bit per cell of the original data set, so the index of a set bit is the cell id that
        // GetCell takes further down.
        vtkBitArray* bits = vtkSelectionTools::ObtainSelectionArrayCells(trunk->GetOriginalDataSet(), false);
        for (vtkIdType i = 0; i < bits->GetNumberOfTuples(); ++i)
            if (bits->GetValue(i))
                out.insert(i);
        return out;
    }();
    // Has to be fatal: with an empty set, dereferencing begin() on the next line would be
    // undefined.
    ASSERT_EQ(cells.size(), 1u);
    vtkCell* cell = trunk->GetOriginalDataSet()->GetCell(*cells.begin());
    // IsId returns the position of the node in the cell's point list, or -1 when it is absent, so
    // 0 is already a match.
    EXPECT_GE(cell->GetPointIds()->IsId(node), 0) << "the picked cell uses the projected node";

    display().SelectCell(beside, PICK_DEFAULT, false, true); // again: toggled off
    EXPECT_EQ(trunk->GetNoSelectedCells(), 0);

    // The target changes from 2 to 0 between the cell picks and the node pick, which then uses the
    // exact projected pixel instead of the one beside it.
    target(0);
    display().SelectMeshNode(pixel.data(), PICK_DEFAULT);
    EXPECT_EQ(trunk->GetNoSelectedPoints(), 1);
    vtkBitArray* points = vtkSelectionTools::ObtainSelectionArrayPoints(trunk->GetOriginalDataSet(), false);
    // The bit is looked up by the node's id in the original data set, so a pick that reported the
    // displayed surface's own point number would fail here.
    EXPECT_EQ(points->GetValue(node), 1) << "the node under the pixel, through vtkOriginalPointIds";
    EXPECT_TRUE(display().HasActor("Skin_of_trunk_pointHighlights_selected_primitives"));
    ViewHost::save(host->refresh(), "picked_node");
}

TEST_F(Picking, CtrlCellPickKeepsOnlyThePickedCell)
{
    target(2);
    std::array<int, 2> pixel;
    frontNode("Skin_of_trunk", pixel);
    VtkDisplayActor* trunk = actor("Skin_of_trunk");
    // five cells to the right of the node, then CTRL on a sixth
    for (int i = 0; i < 5; ++i) {
        // The offsets are 3, 15, 27, 39 and 51 pixels to the right of the node, all 3 pixels above
        // it.
        int p[2] = {pixel[0] + 3 + 12 * i, pixel[1] + 3};
        display().SelectCell(p, PICK_APPEND, false, true);
    }
    const int before = trunk->GetNoSelectedCells();
    // The count isn't fixed at five, since it depends on which cells the positions hit. Three is
    // enough for the final check: taking away a single cell would leave at least two, so ending
    // with one means the others were dropped.
    ASSERT_GE(before, 3);
    int other[2] = {pixel[0] - 9, pixel[1] - 9};
    // For cells this style leaves one selected cell, unlike the actor picks above, where it took
    // the clicked actor out of the selection.
    display().SelectCell(other, PICK_SUBTRACT, false, true);
    EXPECT_EQ(trunk->GetNoSelectedCells(), 1);
}

TEST_F(Picking, RubberBandSelectsCellsUnderItAndNoHiddenOnes)
{
    target(5);
    std::array<int, 2> pixel;
    frontNode("Skin_of_trunk", pixel);
    // A band of 30 x 20 pixels around the node, driven through the item as a user would.
    auto* style = display().GetPickStyle();
    ASSERT_NE(style, nullptr);
    const int height = host->item->height();
    // Window rows count up from the bottom while item rows count down from the top: with a height
    // of 600, window row 0 becomes item row 599.
    const auto qtPoint = [&](int x, int y) { return QPointF(x, height - 1 - y); }; // item rows go down
    // The buttons argument is the state after the event, which is why the release passes NoButton
    // although the left button caused it.
    const auto send = [&](QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
        QMouseEvent e(type, qtPoint(x, y), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(host->item, &e);
    };
    // The press is 15 left and 10 below the node. The three moves end at offsets (-5, -3), (5, 4)
    // and (15, 11), and the release repeats the last of these.
    send(QEvent::MouseButtonPress, pixel[0] - 15, pixel[1] - 10, Qt::LeftButton);
    EXPECT_TRUE(style->IsInteractionActive());
    for (int step = 1; step <= 3; ++step)
        send(QEvent::MouseMove, pixel[0] - 15 + 10 * step, pixel[1] - 10 + 7 * step, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, pixel[0] + 15, pixel[1] + 11, Qt::NoButton);
    EXPECT_FALSE(style->IsInteractionActive());

    VtkDisplayActor* trunk = actor("Skin_of_trunk");
    EXPECT_GT(trunk->GetNoSelectedCells(), 2);
    // Only cells facing the camera: the trunk's back skin and the bones inside stay unselected.
    vtkBitArray* bits = vtkSelectionTools::ObtainSelectionArrayCells(trunk->GetOriginalDataSet(), false);
    vtkPointSet* data = trunk->GetOriginalDataSet();
    double bounds[6];
    // The trunk's own extent gives the dividing plane, halfway between its smallest and largest x;
    // the side facing the camera has the larger x.
    data->GetBounds(bounds);
    for (vtkIdType c = 0; c < bits->GetNumberOfTuples(); ++c)
        if (bits->GetValue(c)) {
            double cb[6];
            data->GetCell(c)->GetBounds(cb);
            // Tests the cell's largest x, so a cell that reaches across the middle passes. With
            // trunk bounds of -120 to 100 the limit is -10, and a cell ending at -50 would fail.
            EXPECT_GT(cb[1], (bounds[0] + bounds[1]) / 2) << "cell " << c << " lies at the back";
        }
    // Nothing but the trunk may gain cells, which covers both actors behind the skin and
    // neighbours around the band.
    for (auto& entry : *display().GetDisplayActors()) {
        if (entry.first != "Skin_of_trunk") {
            EXPECT_EQ(entry.second->GetNoSelectedCells(), 0) << entry.first;
        }
    }
    // No array of this name may remain in the model's cell data once the band has ended; GetArray
    // returns null for a name it doesn't find.
    EXPECT_EQ(data->GetCellData()->GetArray("hit_pixel_count"), nullptr);
    ViewHost::save(host->refresh(), "rubber_band_cells");
}

TEST_F(Picking, StaleCaptureNeverReachesARemovedActor)
{
    target(3);
    std::array<int, 2> pixel;
    frontNode("Skin_of_trunk", pixel);
    // No refresh or frame follows the removal, so the pick reads a capture in which the pixel
    // still belongs to the removed actor.
    display().RemoveActor("Skin_of_trunk", true); // the capture still shows it
    display().SelectActor(pixel.data(), PICK_DEFAULT);
    EXPECT_TRUE(display().GetSelectedActorNames().isEmpty());
    // Outside the window on both axes, x below zero and y far past the top. The cell and node
    // picks have no expectation of their own and only need to return; the glyph pick has to report
    // -1.
    int outside[2] = {-5, 100000};
    display().SelectCell(outside, PICK_DEFAULT, false, true);
    display().SelectMeshNode(outside, PICK_DEFAULT);
    EXPECT_EQ(display().SelectGlyphedPoint(outside, PICK_DEFAULT, ""), -1);
}

TEST_F(Picking, MouseButtonsMoveTheCamera)
{
    target(-1);
    vtkCamera* camera = display().GetCamera();
    const int cx = host->item->width() / 2, cy = host->item->height() / 2;
    // Positions here are item coordinates with y going down, without the flip used in the rubber
    // band test. The button is a separate argument because moves carry NoButton while a button
    // stays held.
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, int x, int y, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(x, y), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(host->item, &e);
    };
    double position[3], focal[3];
    camera->GetPosition(position);
    send(QEvent::MouseButtonPress, Qt::RightButton, cx, cy, Qt::RightButton);
    send(QEvent::MouseMove, Qt::NoButton, cx + 60, cy, Qt::RightButton);
    send(QEvent::MouseButtonRelease, Qt::RightButton, cx + 60, cy, Qt::NoButton);
    double rotated[3];
    camera->GetPosition(rotated);
    // Only the size of the change is tested, not its direction.
    EXPECT_GT(std::abs(rotated[1] - position[1]), 1.0) << "a right drag sideways turns the camera about z";

    // Read after the rotation and just before the middle drag, so the difference measures the pan
    // alone.
    camera->GetFocalPoint(focal);
    send(QEvent::MouseButtonPress, Qt::MiddleButton, cx, cy, Qt::MiddleButton);
    send(QEvent::MouseMove, Qt::NoButton, cx, cy + 50, Qt::MiddleButton);
    send(QEvent::MouseButtonRelease, Qt::MiddleButton, cx, cy + 50, Qt::NoButton);
    double panned[3];
    camera->GetFocalPoint(panned);
    EXPECT_GT(std::abs(panned[2] - focal[2]), 1.0) << "a middle drag down pans along the view-up";

    const double scale = camera->GetParallelScale();
    // The pixel delta is left empty and the angle delta is 120, one notch of an ordinary wheel.
    QWheelEvent wheel(QPointF(cx, cy), QPointF(cx, cy), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(host->item, &wheel);
    // The parallel scale is half the height of the view in world units, so a smaller value means a
    // closer view.
    EXPECT_LT(camera->GetParallelScale(), scale) << "the wheel forward zooms in";
}

TEST_F(Picking, LandmarkDragSnapsToNodesWithoutCtrlAndFollowsTheSurfaceWithIt)
{
    std::array<int, 2> start;
    const vtkIdType startNode = frontNode("Skin_of_trunk", start);
    vtkPointSet* mesh = sampleModel().fem().getFEModelVTK()->getVTKMesh();
    double s0[3];
    mesh->GetPoint(startNode, s0);
    vtkSphereSource* source = nullptr;
    vtkSmartPointer<VtkDisplayActor> sphere = addDraggableLandmark(startNode, source);
    const int height = host->item->height();
    const auto send = [&](QEvent::Type type, int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) {
        QMouseEvent e(type, QPointF(x, height - 1 - y), Qt::LeftButton, buttons, keys);
        QCoreApplication::sendEvent(host->item, &e);
        // Each position is picked from the latest capture; without a new frame the next move would
        // be tested against the sphere's earlier place.
        host->frame(); // a new capture for the next position
    };
    // The helper fills in the source pointer, and every later centre() reads through it, so a null
    // has to stop the test here.
    ASSERT_NE(source, nullptr);
    const auto centre = [&] { return centreOf(source); };
    // Compares squared distances, so 1e-12 means within 1e-6 length units of a mesh point.
    const auto isNode = [&](const std::array<double, 3>& c) {
        for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
            if (vtkMath::Distance2BetweenPoints(mesh->GetPoint(i), c.data()) < 1e-12)
                return true;
        return false;
    };
    // The landmark was placed on the start node, so pressing at that node's pixel grabs the
    // sphere.
    send(QEvent::MouseButtonPress, start[0], start[1], Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(display().GetPickStyle()->GetDraggedActor(), sphere.Get());
    // 13 pixels up and right: off the sphere, between nodes
    send(QEvent::MouseMove, start[0] + 13, start[1] + 13, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(isNode(centre())) << "without CTRL the sphere snaps to a node";
    EXPECT_GT(centre()[2], s0[2]);
    send(QEvent::MouseMove, start[0] + 29, start[1] + 27, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(isNode(centre())) << "with CTRL it follows the surface between nodes";
    // Stays within 1 unit of the start node's x, which a jump to the back of the trunk or to a
    // bone inside would break.
    EXPECT_NEAR(centre()[0], s0[0], 1.0) << "still on the front surface";
    send(QEvent::MouseButtonRelease, start[0] + 29, start[1] + 27, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(display().GetPickStyle()->GetDraggedActor(), nullptr);
    const double* rgb = sphere->GetProperty()->GetColor();
    // The tolerance is tight enough to demand 0.647 itself; 165/255, about 0.64706, would fail.
    EXPECT_NEAR(rgb[1], 0.647, 1e-9) << "dragged landmarks stay orange";
}

// The surface keeps showing the element selection whatever kind of selection runs after it: the
// node selections change the original data set, which builds the displayed surface anew.
TEST_F(Picking, ElementSelectionStaysShownWhateverSelectionRunsLast)
{
    // The head is normally drawn in green, and the green pixel counts below would include it.
    for (auto& entry : *display().GetDisplayActors())
        display().SetObjectColor(entry.first, 0xffdd0000u); // red: green is the selection colour only
    const auto selectedCells = [&] {
        int n = 0;
        for (auto& entry : *display().GetDisplayActors())
            n += entry.second->GetNoSelectedCells();
        return n;
    };
    // Each case runs one kind of node selection after the elements are selected; its name also
    // labels the trace and the saved picture.
    const struct
    {
        const char* name;
        std::function<void()> select;
    } cases[] = {
        {"node_box",
         [&] {
             double origin[3] = {-300, -300, 0};
             // The axes are full edge vectors from the origin corner, so this box spans x and y
             // from -300 to 300 and z from 0 to 200, well below the element band.
             double axes[3][3] = {{600, 0, 0}, {0, 600, 0}, {0, 0, 200}};
             display().SelectByBox(origin, axes, PICK_DEFAULT, korpo::SELECT_NODES, false);
         }},
        {"node_plane", [&] { display().SelectNodesByPlane(0, 0, 200, 0, 0, -1, true); }},
        {"node_pick",
         [&] {
             target(1);
             std::array<int, 2> pixel;
             frontNode("Skin_of_head", pixel);
             display().SelectMeshNode(pixel.data(), PICK_DEFAULT);
         }},
        {"nodes_of_the_elements", [&] { display().SelectNodesByElements(false); }},
        {"node_inversion", [&] { display().InvertMeshNodesSelection(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the target again for each case, because the node_pick case changes it to 1.
        // Clearing cells and points next keeps the cases independent of each other.
        target(0);
        display().DeselectAllCells();
        display().deselectAllPoints();
        // A band of the trunk's elements, front to back.
        double origin[3] = {-200, -60, 1050};
        double axes[3][3] = {{400, 0, 0}, {0, 120, 0}, {0, 0, 200}};
        display().SelectByBox(origin, axes, PICK_DEFAULT, korpo::SELECT_ELEMENTS, false);
        host->refresh();
        const int shown = census(host->frame(), Px::Green).count;
        const int cells = selectedCells();
        // Without these two checks an empty element selection would let the cell comparison below
        // pass as 0 against 0.
        ASSERT_GT(shown, 500);
        ASSERT_GT(cells, 0);

        c.select();
        host->refresh();
        const QImage after = host->frame();
        ViewHost::save(after, std::string("element_selection_after_") + c.name);
        EXPECT_EQ(selectedCells(), cells);
        // The cell count must match exactly, but the picture may lose just under a tenth of its
        // green: from 1000 pixels, at least 901 must remain.
        EXPECT_GT(census(after, Px::Green).count, shown * 9 / 10);
    }
}

TEST_F(Picking, InterruptedRubberBandEndsAndKeepsItsSelection)
{
    target(5);
    std::array<int, 2> pixel;
    frontNode("Skin_of_trunk", pixel);
    const int height = host->item->height();
    const auto send = [&](QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(x, height - 1 - y), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(host->item, &e);
    };
    send(QEvent::MouseButtonPress, pixel[0] - 10, pixel[1] - 10, Qt::LeftButton);
    send(QEvent::MouseMove, pixel[0] + 10, pixel[1] + 10, Qt::LeftButton);
    VtkDisplayActor* trunk = actor("Skin_of_trunk");
    // Read while the button is still down, so the band has to apply its selection during the move
    // and not only on release.
    const int selected = trunk->GetNoSelectedCells();
    ASSERT_GT(selected, 0);
    // Losing the focus takes the place of the release, which is never sent in this test.
    QFocusEvent lost(QEvent::FocusOut);
    QCoreApplication::sendEvent(host->item, &lost);
    EXPECT_FALSE(display().GetPickStyle()->IsInteractionActive());
    EXPECT_EQ(trunk->GetNoSelectedCells(), selected);
    EXPECT_EQ(trunk->GetOriginalDataSet()->GetCellData()->GetArray("hit_pixel_count"), nullptr);
    // The left button is still reported as held, but without a new press the move must neither
    // restart the band nor change the selection.
    send(QEvent::MouseMove, pixel[0] + 30, pixel[1] + 30, Qt::LeftButton); // no band any more
    EXPECT_EQ(trunk->GetNoSelectedCells(), selected);
}

} // namespace
