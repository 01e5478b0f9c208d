// The mouse style driven through the item as a user would (run under Xvfb): box drags swept
// through the scene, double clicks, the wheel, points placed on the surface, and landmark drags
// that leave the mesh or start on another actor.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include <QFocusEvent>

#include <vtkBitArray.h>
#include <vtkCallbackCommand.h>
#include <vtkActor2DCollection.h>
#include <vtkCamera.h>
#include <vtkCellPicker.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkProperty.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSphereSource.h>

#include "PickScene.h"
#include "core/Log.h"
#include "core/LoggingParameter.h"
#include "display/vtkMousePickStyleMORVA.h"
#include "korpo/vtkOBBNodeWNeighbors.h"
#include "korpo/vtkSelectionTools.h"

using namespace morva;
using namespace displaytest;
using korpo::vtkSelectionTools;

namespace {

class Mouse : public PickScene
{
protected:
    // The picture once the view has caught up (a grab may still show the frame before).
    QImage settled()
    {
        host->frame();
        return host->frame();
    }
};

// The rectangle is drawn in yellow (blended at its edges), the body in pure red and green.
bool isYellow(QRgb c)
{
    return qRed(c) > 100 && qGreen(c) > 100 && qBlue(c) < 80;
}

// Share of yellow pixels on the outline of the rectangle with corners a and b (window pixels,
// y up): 1 while the drag's rectangle is drawn there.
double yellowOutline(const QImage& image, std::array<int, 2> a, std::array<int, 2> b)
{
    int yellow = 0, all = 0;
    const auto look = [&](int x, int y) {
        const int row = image.height() - 1 - y;
        bool hit = false;
        for (int dy = -1; dy <= 1; ++dy) // lines are three pixels wide: allow for rounding
            for (int dx = -1; dx <= 1; ++dx)
                if (image.valid(x + dx, row + dy))
                    hit = hit || isYellow(image.pixel(x + dx, row + dy));
        yellow += hit;
        ++all;
    };
    const int x0 = std::min(a[0], b[0]), x1 = std::max(a[0], b[0]);
    const int y0 = std::min(a[1], b[1]), y1 = std::max(a[1], b[1]);
    for (int x = x0; x <= x1; ++x) {
        look(x, y0);
        look(x, y1);
    }
    for (int y = y0; y <= y1; ++y) {
        look(x0, y);
        look(x1, y);
    }
    return all ? double(yellow) / all : 0;
}

int selectedCount(VtkDisplayActor* a)
{
    return a->GetNoSelectedCells();
}

// Selected cells of an actor lying wholly behind the middle of its extent along x (the view looks
// along -x, so these face away from the camera).
int selectedBackCells(VtkDisplayActor* a)
{
    vtkPointSet* data = a->GetOriginalDataSet();
    vtkBitArray* bits = vtkSelectionTools::ObtainSelectionArrayCells(data, false);
    double bounds[6];
    data->GetBounds(bounds);
    int back = 0;
    for (vtkIdType c = 0; c < bits->GetNumberOfTuples(); ++c)
        if (bits->GetValue(c)) {
            double cb[6];
            data->GetCell(c)->GetBounds(cb);
            back += cb[1] < (bounds[0] + bounds[1]) / 2;
        }
    return back;
}

TEST_F(Mouse, BoxDragsSweepTheSceneAndKeepOrReplaceTheirBoxes)
{
    target(8); // boxes of elements; switches to parallel projection
    host->refresh();
    std::array<int, 2> trunk, head;
    frontNode("Skin_of_trunk", trunk);
    frontNode("Skin_of_head", head);
    VtkDisplayActor* trunkSkin = actor("Skin_of_trunk");
    VtkDisplayActor* headSkin = actor("Skin_of_head");
    const std::array<int, 2> trunkFrom{trunk[0] - 15, trunk[1] - 10}, trunkTo{trunk[0] + 15, trunk[1] + 10};

    // The rectangle follows the mouse while the button is held.
    const auto overlays = [&] { return host->mainRenderer()->GetActors2D()->GetNumberOfItems(); };
    const int overlaysBefore = overlays();
    leftDrag(trunkFrom, trunkTo, Qt::NoModifier, false);
    EXPECT_TRUE(display().GetPickStyle()->IsInteractionActive());
    EXPECT_EQ(selectedCount(trunkSkin), 0) << "nothing is selected before the release";
    const QImage dragging = settled();
    ViewHost::save(dragging, "box_drag_rectangle");
    EXPECT_GT(yellowOutline(dragging, trunkFrom, trunkTo), 0.9);
    EXPECT_EQ(overlays(), overlaysBefore + 1);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, trunkTo[0], trunkTo[1], Qt::NoButton);
    EXPECT_FALSE(display().GetPickStyle()->IsInteractionActive());

    EXPECT_GT(selectedCount(trunkSkin), 0);
    EXPECT_GT(selectedBackCells(trunkSkin), 0) << "the box reaches through to the back of the trunk";
    EXPECT_EQ(selectedCount(headSkin), 0);
    const auto& boxes = display().highlighters.selectionBoxes;
    ASSERT_EQ(boxes.size(), 1u);
    // Its depth is the depth of the visible scene along the view.
    double bounds[6];
    host->pickableRenderer()->ComputeVisiblePropBounds(bounds);
    const korpo::vtkOBBNodeWNeighbors& box = *boxes.begin()->second;
    const double nearX = box.Corner[0], farX = box.Corner[0] + box.Axes[2][0];
    EXPECT_NEAR(std::max(nearX, farX), bounds[1], 1e-6 * (bounds[1] - bounds[0]));
    EXPECT_NEAR(std::min(nearX, farX), bounds[0], 1e-6 * (bounds[1] - bounds[0]));
    const QImage selected = host->refresh();
    ViewHost::save(selected, "box_drag_selected");
    EXPECT_EQ(overlays(), overlaysBefore) << "the rectangle is gone (the box's outline shows there now)";

    const int trunkCells = selectedCount(trunkSkin);
    const struct
    {
        std::array<int, 2> centre;
        Qt::KeyboardModifiers keys;
        std::size_t boxes;
        bool trunkKept, headSelected;
    } steps[] = {
        {head, Qt::ShiftModifier, 2, true, true},     // appended: both regions and both boxes
        {head, Qt::NoModifier, 1, false, true},       // replaced: the old boxes go
        {head, Qt::ControlModifier, 2, false, false}, // removed: the head's cells leave the selection
    };
    for (const auto& s : steps) {
        host->frame();
        leftDrag({s.centre[0] - 15, s.centre[1] - 10}, {s.centre[0] + 15, s.centre[1] + 10}, s.keys);
        EXPECT_EQ(boxes.size(), s.boxes) << s.keys;
        EXPECT_EQ(selectedCount(trunkSkin), s.trunkKept ? trunkCells : 0) << s.keys;
        EXPECT_EQ(selectedCount(headSkin) > 0, s.headSelected) << s.keys;
    }
}

TEST_F(Mouse, BoxSelectionRunsAsASceneTaskWithTheValuesOfTheRelease)
{
    target(8);
    host->refresh();
    std::array<int, 2> trunk, head;
    frontNode("Skin_of_trunk", trunk);
    frontNode("Skin_of_head", head);
    std::vector<std::function<void()>> tasks;
    display().SetSceneTaskRunner([&](std::function<void()> task) { tasks.push_back(std::move(task)); });
    display().SelectCell(head.data(), PICK_DEFAULT, false, true);
    ASSERT_EQ(selectedCount(actor("Skin_of_head")), 1);

    leftDrag({trunk[0] - 15, trunk[1] - 10}, {trunk[0] + 15, trunk[1] + 10}, Qt::ShiftModifier);
    ASSERT_EQ(tasks.size(), 1u) << "the release hands the selection over";
    EXPECT_EQ(selectedCount(actor("Skin_of_trunk")), 0);
    // The GUI goes on before the task runs: another mode, other keys, another drag begun.
    display().SetPickingType(-1);
    leftDrag({2, 2}, {40, 40}, Qt::NoModifier, false);
    tasks.front()();
    EXPECT_GT(selectedCount(actor("Skin_of_trunk")), 0) << "elements, as picked at the release";
    EXPECT_EQ(selectedCount(actor("Skin_of_head")), 1) << "SHIFT at the release kept the head's cell";
    EXPECT_EQ(display().highlighters.selectionBoxes.size(), 1u);
}

TEST_F(Mouse, InterruptedBoxDragSelectsNothingAndRemovesItsRectangle)
{
    target(8);
    host->refresh();
    std::array<int, 2> trunk;
    frontNode("Skin_of_trunk", trunk);
    const std::array<int, 2> from{trunk[0] - 15, trunk[1] - 10}, to{trunk[0] + 15, trunk[1] + 10};
    leftDrag(from, to, Qt::NoModifier, false);
    ASSERT_GT(yellowOutline(settled(), from, to), 0.9);
    QFocusEvent lost(QEvent::FocusOut);
    QCoreApplication::sendEvent(host->item, &lost);
    EXPECT_FALSE(display().GetPickStyle()->IsInteractionActive());
    const QImage after = settled();
    ViewHost::save(after, "box_drag_interrupted");
    EXPECT_LT(yellowOutline(after, from, to), 0.1);
    EXPECT_EQ(selectedCount(actor("Skin_of_trunk")), 0);
    EXPECT_TRUE(display().highlighters.selectionBoxes.empty());
}

TEST_F(Mouse, DoubleClicksDoNothingBeyondTheirFirstPress)
{
    target(3); // entities
    std::array<int, 2> trunk;
    frontNode("Skin_of_trunk", trunk);
    const auto selected = [&] { return display().GetSelectedActorNames(); };
    const auto click = [&](QEvent::Type press) {
        mouse(press, Qt::LeftButton, trunk[0], trunk[1], Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, trunk[0], trunk[1], Qt::NoButton);
    };
    click(QEvent::MouseButtonPress);
    click(QEvent::MouseButtonDblClick); // the second press of a double click
    EXPECT_EQ(selected(), QStringList{"Skin_of_trunk"}) << "the double click did not toggle it back";
    EXPECT_FALSE(display().GetPickStyle()->GetIsDoubleClick());
    click(QEvent::MouseButtonPress); // a plain click again: the pick toggles it off
    EXPECT_TRUE(selected().isEmpty());

    // A right double click starts no rotation: the drag after it leaves the camera alone.
    vtkCamera* camera = display().GetCamera();
    double before[3], after[3];
    camera->GetPosition(before);
    const int cx = host->item->width() / 2, cy = host->item->height() / 2;
    mouse(QEvent::MouseButtonPress, Qt::RightButton, cx, cy, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, cx, cy, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, Qt::RightButton, cx, cy, Qt::RightButton);
    mouse(QEvent::MouseMove, Qt::NoButton, cx + 60, cy, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, cx + 60, cy, Qt::NoButton);
    camera->GetPosition(after);
    EXPECT_DOUBLE_EQ(vtkMath::Distance2BetweenPoints(before, after), 0.0);
}

TEST_F(Mouse, WheelZoomsBothWaysAndADoubleClickedWheelRotates)
{
    target(-1);
    vtkCamera* camera = display().GetCamera();
    auto* style = display().GetPickStyle();
    const double scale = camera->GetParallelScale();
    wheel(false);
    EXPECT_GT(camera->GetParallelScale(), scale) << "backward zooms out";
    wheel(true);
    EXPECT_NEAR(camera->GetParallelScale(), scale, 1e-9 * scale) << "forward zooms back in";

    // The wheel has no double-click binding: the key is added as a rotation button.
    ASSERT_EQ(style->GetButtonBindings().count("MWD"), 0u);
    style->SetIsDoubleClick(true);
    wheel(false); // backward acts as the press
    EXPECT_EQ(style->GetButtonBindings().at("MWD"), 0);
    EXPECT_EQ(style->GetState(), VTKIS_ROTATE);
    EXPECT_FALSE(style->GetIsDoubleClick());
    style->SetIsDoubleClick(true);
    wheel(true); // forward as the release
    EXPECT_EQ(style->GetState(), VTKIS_NONE);
    EXPECT_DOUBLE_EQ(camera->GetParallelScale(), scale) << "no zoom meanwhile";
    EXPECT_EQ(style->GetButtonBindings().size(), 8u);
}

TEST_F(Mouse, PlacedPointsReplaceEachOtherOrAccumulateWithShift)
{
    auto* style = display().GetPickStyle();
    vtkRenderWindowInteractor* interactor = host->window->GetInteractor();
    std::array<int, 2> trunk, head;
    const vtkIdType trunkNode = frontNode("Skin_of_trunk", trunk);
    frontNode("Skin_of_head", head);
    // four distinct spots: a point's name is made of its coordinates
    std::array<int, 2> belly{trunk[0], trunk[1] - 40}, side{trunk[0] + 20, trunk[1] - 20};
    display().ActivateDisplayMode(CONTROL_POINTS);
    display().pointRadius = 20; // millimetres: big enough to be seen in the picture
    host->refresh();
    const auto placedNames = [&] {
        std::set<std::string> names;
        for (const auto& entry : *display().GetDisplayActors())
            if (entry.first.rfind("point_", 0) == 0)
                names.insert(entry.first);
        return names;
    };
    const struct
    {
        std::array<int, 2>* where;
        bool shift;
        std::size_t placed;
    } steps[] = {{&trunk, false, 1}, {&head, false, 1}, {&belly, true, 2}, {&side, true, 3}, {&trunk, false, 1}};
    for (const auto& s : steps) {
        interactor->SetEventInformation((*s.where)[0], (*s.where)[1], 0, s.shift ? 1 : 0);
        style->CreatePointWC();
        EXPECT_EQ(style->getSelectedActors().size(), s.placed);
        EXPECT_EQ(style->getSelectedElements().size(), s.placed);
        EXPECT_EQ(placedNames().size(), s.placed) << "the display holds exactly the placed points";
    }
    // The last point lies on the trunk's front surface where its node shows.
    vtkActor* placed = style->getSelectedActors().back();
    VtkDisplayActor* registered = actor(*placedNames().begin());
    EXPECT_EQ(static_cast<vtkActor*>(registered), placed);
    EXPECT_EQ(registered->GetDisplayMode(), static_cast<unsigned int>(CONTROL_POINTS));
    EXPECT_FALSE(registered->GetPickable());
    const double* rgb = placed->GetProperty()->GetColor();
    EXPECT_EQ((std::array<double, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<double, 3>{0, 1, 1}));
    double picked[3];
    style->getSelectedElements().back()->GetPickPosition(picked);
    const double* node = sampleModel().fem().getFEModelVTK()->getVTKMesh()->GetPoint(trunkNode);
    EXPECT_LT(std::sqrt(vtkMath::Distance2BetweenPoints(picked, node)), 10.0);
    host->refresh();
    const QImage picture = settled();
    ViewHost::save(picture, "placed_point");
    int cyan = 0;
    for (int y = trunk[1] - 12; y <= trunk[1] + 12; ++y)
        for (int x = trunk[0] - 12; x <= trunk[0] + 12; ++x) {
            const QRgb c = picture.pixel(x, picture.height() - 1 - y);
            cyan += qRed(c) < 80 && qGreen(c) > 120 && qBlue(c) > 120;
        }
    EXPECT_GT(cyan, 20) << "the cyan sphere shows where the point was placed";
}

TEST_F(Mouse, LandmarkDragNeedsALandmarkAndStaysPutOffTheMesh)
{
    std::array<int, 2> start;
    const vtkIdType startNode = frontNode("Skin_of_trunk", start);
    vtkSphereSource* source = nullptr;
    vtkSmartPointer<VtkDisplayActor> sphere = addDraggableLandmark(startNode, source);
    auto* style = display().GetPickStyle();
    ASSERT_NE(source, nullptr);
    const auto centre = [&] { return centreOf(source); };

    // A press on the skin beside the landmark grabs nothing.
    std::array<int, 2> belly{start[0], start[1] - 40};
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, belly[0], belly[1], Qt::LeftButton);
    EXPECT_EQ(style->GetDraggedActor(), nullptr);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, belly[0], belly[1], Qt::NoButton);

    // Grabbed, then moved beside the body, with and without CTRL: it stays where it was.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, start[0], start[1], Qt::LeftButton);
    ASSERT_EQ(style->GetDraggedActor(), sphere.Get());
    host->frame();
    const std::array<double, 3> grabbed = centre();
    for (Qt::KeyboardModifiers keys :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        mouse(QEvent::MouseMove, Qt::NoButton, 3, 3, Qt::LeftButton, keys);
        EXPECT_EQ(centre(), grabbed) << keys;
    }
    // Focus lost mid-drag ends it as a release would.
    QFocusEvent lost(QEvent::FocusOut);
    QCoreApplication::sendEvent(host->item, &lost);
    EXPECT_EQ(style->GetDraggedActor(), nullptr);
    EXPECT_FALSE(style->IsInteractionActive());
    EXPECT_EQ(centre(), grabbed);
}

TEST_F(Mouse, EachPickingModeShowsItsHelpText)
{
    const std::string click = " under your cursor. If it is already selected, it will be deselected.";
    const struct
    {
        int pickType, target;
        std::string first;
        int lineFeeds;
    } modes[] = {
        {-1, 0, "No picker is active", 0},
        {0, 1, "Press left mouse button to select nodes" + click, 3},
        {1, 2, "Press left mouse button to select faces" + click, 3},
        {2, 4, "Press left mouse button to select elements" + click, 3},
        {3, 8, "Press left mouse button to select entities" + click + " ", 4},
        {4, 16, "Press left mouse button to select points" + click + " ", 4},
        {5, 4, "Hold left mouse button and drag to select elements inside the rectangle.", 3},
        {6, 64, "Press left mouse button to select " + click + " ", 4},
        {7, 1, "Hold left mouse button and drag to select nodes inside the box.", 5},
        {8, 4, "Hold left mouse button and drag to select elements inside the box.", 5},
        {9, 1, "Hold left mouse button and drag to move the selected point landmark.", 3},
        {10, 0, "No picker is active", 0},
    };
    for (const auto& m : modes) {
        display().SetUseParallelProjection(false);
        const std::string text = display().SetPickingType(m.pickType).toStdString();
        EXPECT_EQ(text.substr(0, text.find('\n')), m.first) << m.pickType;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), m.lineFeeds) << m.pickType;
        EXPECT_EQ(display().GetPickStyle()->GetPickingType(), m.target) << m.pickType;
        EXPECT_EQ(display().GetUseParallelProjection(), m.pickType == 7 || m.pickType == 8)
            << "box modes switch to parallel projection";
    }
}

// Every line the view's logging category writes while it lives.
class LogLines
{
public:
    LogLines() { previous = qInstallMessageHandler(&LogLines::handle); }
    ~LogLines() { qInstallMessageHandler(previous); }
    bool has(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return std::any_of(lines().begin(), lines().end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // How often the warning tag shows in the line holding the text, as the handlers write it.
    int warningTags(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos) {
                int n = 0;
                for (auto at = l.find("[WARNING]"); at != std::string::npos; at = l.find("[WARNING]", at + 1))
                    ++n;
                return n;
            }
        return -1;
    }

private:
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> all;
        return all;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(logHtmlToPlainText(composeLogMessage(type, context, message)).toStdString());
    }
    QtMessageHandler previous;
};

TEST_F(Mouse, AFailingBoxTaskIsReportedAndTheDragStillEnds)
{
    target(8);
    host->refresh();
    std::array<int, 2> trunk;
    frontNode("Skin_of_trunk", trunk);
    display().SetSceneTaskRunner([](std::function<void()>) { throw std::runtime_error("no worker left"); });
    LogLines log;
    leftDrag({trunk[0] - 15, trunk[1] - 10}, {trunk[0] + 15, trunk[1] + 10});
    EXPECT_TRUE(log.has("no worker left"));
    EXPECT_EQ(log.warningTags("no worker left"), 1);
    EXPECT_FALSE(display().GetPickStyle()->IsInteractionActive());
    EXPECT_LT(yellowOutline(settled(), {trunk[0] - 15, trunk[1] - 10}, {trunk[0] + 15, trunk[1] + 10}), 0.1);
}

// An error thrown while the item hands an event on is reported as a warning, tagged once, and
// does not reach Qt's event loop.
TEST_F(Mouse, AnErrorWhileHandingOnAnEventIsAWarning)
{
    auto thrower = vtkSmartPointer<vtkCallbackCommand>::New();
    thrower->SetCallback([](vtkObject*, unsigned long, void*, void*) { throw std::runtime_error("broken observer"); });
    host->window->GetInteractor()->AddObserver(vtkCommand::MouseMoveEvent, thrower);
    LogLines log;
    mouse(QEvent::MouseMove, Qt::NoButton, 10, 10, Qt::NoButton);
    host->window->GetInteractor()->RemoveObserver(thrower);
    EXPECT_TRUE(log.has("3D view input: broken observer"));
    EXPECT_EQ(log.warningTags("broken observer"), 1);
}

} // namespace
