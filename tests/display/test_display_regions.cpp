// Selections that need no picture: regions (box, plane), selections derived from others,
// inversion, selection boxes, blanking, and the mouse style's help texts, on a row of unit
// hexahedra along x.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <vtkBitArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkMapper.h>
#include <vtkHexahedron.h>
#include <vtkIntArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "display/VtkDisplay.h"
#include "display/VtkDisplayActor.h"
#include "display/vtkMousePickStyleMORVA.h"
#include "korpo/vtkOBBNodeWNeighbors.h"
#include "korpo/vtkSelectionTools.h"

using namespace morva;
using korpo::vtkSelectionTools;

namespace {

// `count` unit cubes side by side, cube i spanning x in [i, i+1] (points 4 per x station).
vtkSmartPointer<vtkUnstructuredGrid> row(int count, double offset = 0)
{
    // Station i gets the point ids 4 * i + k, where k = 0 to 3 walks round the cross-section: (y,
    // z) = (0, 0), (1, 0), (1, 1), (0, 1). A row of n cubes has 4 * (n + 1) points, so row(4) has
    // 20. The id sets expected by the tests rest on this numbering.
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (int i = 0; i <= count; ++i)
        for (int k = 0; k < 4; ++k)
            points->InsertNextPoint(offset + i, k == 1 || k == 2 ? 1 : 0, k >= 2 ? 1 : 0);
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    grid->SetPoints(points);
    for (int i = 0; i < count; ++i) {
        const int a = 4 * i, b = 4 * (i + 1);
        // VTK takes the four corners of one face in order round it, then the four opposite corners
        // in the same order. The z = 0 face comes first; corner k = 3 lies above k = 0, so the
        // second half starts with a + 3 and ends with a + 2.
        const vtkIdType ids[8] = {a, b, b + 1, a + 1, a + 3, b + 3, b + 2, a + 2};
        grid->InsertNextCell(VTK_HEXAHEDRON, 8, ids);
    }
    return grid;
}

// Returns indices rather than a count, so that a test can check which cells or points are marked.
// A null array gives an empty set, just like an array without a set bit.
std::set<vtkIdType> ones(vtkBitArray* bits)
{
    std::set<vtkIdType> out;
    for (vtkIdType i = 0; bits && i < bits->GetNumberOfTuples(); ++i)
        if (bits->GetValue(i) == 1)
            out.insert(i);
    return out;
}

// Reads the bits of the actor's original data set, not of its displayed surface, so the ids are
// those given by row() as long as nothing is blanked. The name must belong to an actor, because
// the pointer found is used without a check.
std::set<vtkIdType> selectedCells(VtkDisplay& d, const std::string& name)
{
    VtkDisplayActor* a = (*d.GetDisplayActors())[name];
    return ones(vtkSelectionTools::ObtainSelectionArrayCells(a->GetOriginalDataSet(), false));
}

std::set<vtkIdType> selectedPoints(VtkDisplay& d, const std::string& name)
{
    VtkDisplayActor* a = (*d.GetDisplayActors())[name];
    return ones(vtkSelectionTools::ObtainSelectionArrayPoints(a->GetOriginalDataSet(), false));
}

// Each test starts with one actor "A" over its own row of four cubes: cells 0 to 3, points 0 to
// 19. The actor works on `grid` itself, so tests can add arrays to it or compare pointers with it.
class Regions : public ::testing::Test
{
protected:
    void SetUp() override { display.AddVtkPointSet(grid, "A", true, ENTITIES, true, true); }
    // The box spanning x in [x0, x1] over the whole row's cross-section.
    void box(double x0, double x1, PICK_APPENDING_STYLE style, korpo::SELECTION_TARGET target, bool show = false)
    {
        // The margin of 0.01 on each side takes in points lying exactly on the faces. box(1, 2)
        // runs from x = 0.99 to 2.01: it holds all of cube 1 but only one face of cubes 0 and 2,
        // so as elements only cell 1 is selected.
        double origin[3] = {x0 - 0.01, -0.01, -0.01};
        // The axes are full edge vectors starting at the origin corner, not unit directions or
        // half lengths: the y edge of 1.02 reaches from -0.01 to 1.01.
        double axes[3][3] = {{x1 - x0 + 0.02, 0, 0}, {0, 1.02, 0}, {0, 0, 1.02}};
        display.SelectByBox(origin, axes, style, target, show);
    }
    // Declared before the display, so that it exists first and is destroyed last.
    vtkSmartPointer<vtkUnstructuredGrid> grid = row(4);
    VtkDisplay display;
};

TEST_F(Regions, BoxStylesAddReplaceAndRemove)
{
    // The steps build on each other, so their order matters. Cell 0 is set, cell 2 is added, then
    // the range 1 to 4 fills the row; subtracting 1 to 3 takes out cells 1 and 2 and leaves 0 and
    // 3. PICK_DEFAULT and PICK_RESET both drop what was selected before.
    const struct
    {
        double x0, x1;
        PICK_APPENDING_STYLE style;
        std::set<vtkIdType> cells;
    } steps[] = {
        {0, 1, PICK_DEFAULT, {0}},     {2, 3, PICK_APPEND, {0, 2}}, {1, 4, PICK_APPEND, {0, 1, 2, 3}},
        {1, 3, PICK_SUBTRACT, {0, 3}}, {3, 4, PICK_DEFAULT, {3}},   {0, 2, PICK_RESET, {0, 1}},
    };
    for (const auto& s : steps) {
        box(s.x0, s.x1, s.style, korpo::SELECT_ELEMENTS);
        EXPECT_EQ(selectedCells(display, "A"), s.cells) << s.x0 << ".." << s.x1 << " style " << s.style;
        // The actor keeps a count of its own beside the bits; the two must agree after every
        // style.
        EXPECT_EQ((*display.GetDisplayActors())["A"]->GetNoSelectedCells(), int(s.cells.size()));
    }
    EXPECT_TRUE(display.highlighters.selectionBoxes.empty()) << "boxes asked without an actor";
    box(0, 1, PICK_APPEND, korpo::SELECT_ELEMENTS, true);
    box(2, 3, PICK_APPEND, korpo::SELECT_ELEMENTS, true);
    EXPECT_EQ(display.highlighters.selectionBoxes.size(), 2u);
    box(2, 3, PICK_DEFAULT, korpo::SELECT_ELEMENTS, true);
    EXPECT_EQ(display.highlighters.selectionBoxes.size(), 1u) << "a new selection replaces the boxes";
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test. It checks that the actors of replaced boxes have gone too, not only their
    // entries in selectionBoxes.
    int boxActors = 0;
    for (const auto& entry : *display.GetDisplayActors())
        boxActors += entry.first.rfind("morva_cur_selection_box", 0) == 0;
    EXPECT_EQ(boxActors, 1);
}

TEST_F(Regions, PlanesSelectEitherSideAndNeverClear)
{
    // The plane is given by a point and a normal, and the flag picks the side: true is the side
    // the normal points to. An element must lie wholly on that side: cell 2 spans 2 to 3, is cut
    // at 2.5 and stays out.
    display.SelectElementsByPlane(2.5, 0, 0, 1, 0, 0, true);
    EXPECT_EQ(selectedCells(display, "A"), (std::set<vtkIdType>{3}));
    // With false the side behind the normal is taken, here x < 1.5. Cell 1 is cut and left out,
    // cell 0 is added, and cell 3 stays from the call before.
    display.SelectElementsByPlane(1.5, 0, 0, 1, 0, 0, false);
    EXPECT_EQ(selectedCells(display, "A"), (std::set<vtkIdType>{0, 3}));
    display.SelectNodesByPlane(3.5, 0, 0, 1, 0, 0, true);
    EXPECT_EQ(selectedPoints(display, "A"), (std::set<vtkIdType>{16, 17, 18, 19}));
    // Turning the normal round has the same effect as the other side: this takes x < 0.5, the four
    // points of station 0, on top of the four of station 4.
    display.SelectNodesByPlane(0.5, 0, 0, -1, 0, 0, true);
    EXPECT_EQ(selectedPoints(display, "A").size(), 8u);
    EXPECT_EQ((*display.GetDisplayActors())["A"]->GetNoSelectedPoints(), 8);
}

TEST_F(Regions, DerivedSelectionsAndInversion)
{
    // Cell 1 lies between stations 1 and 2, whose points are 4 to 7 and 8 to 11. The flag of
    // SelectNodesByElements decides whether these are marked (false) or unmarked (true).
    box(1, 2, PICK_DEFAULT, korpo::SELECT_ELEMENTS);
    display.SelectNodesByElements(false);
    EXPECT_EQ(selectedPoints(display, "A"), (std::set<vtkIdType>{4, 5, 6, 7, 8, 9, 10, 11}));
    display.SelectNodesByElements(true);
    EXPECT_TRUE(selectedPoints(display, "A").empty());

    // Marks the 12 points of stations 0 to 2, from which the elements are derived further down.
    box(0, 2, PICK_DEFAULT, korpo::SELECT_NODES);
    box(0, 0, PICK_DEFAULT, korpo::SELECT_ELEMENTS); // no cell lies in a plane: cells cleared
    EXPECT_TRUE(selectedCells(display, "A").empty());
    // An element is taken only when all its nodes are marked. Cells 0 and 1 have all eight; cell 2
    // has just the four of station 2 and is left out.
    display.SelectElementsByNodes();
    EXPECT_EQ(selectedCells(display, "A"), (std::set<vtkIdType>{0, 1}));

    display.InvertCellsSelection();
    EXPECT_EQ(selectedCells(display, "A"), (std::set<vtkIdType>{2, 3}));
    EXPECT_EQ((*display.GetDisplayActors())["A"]->GetNoSelectedCells(), 2);
    // A second inversion must give back the first selection exactly.
    display.InvertCellsSelection();
    EXPECT_EQ(selectedCells(display, "A"), (std::set<vtkIdType>{0, 1}));
}

TEST_F(Regions, ActorsSharingOnePointSetAreTestedAndFlippedOnce)
{
    // Both actors now share one set of selection bits, while each keeps its own count. An
    // operation that walks the actors must therefore change the bits once but update both counts.
    display.AddVtkPointSet(grid, "B", true, ENTITIES, true, false); // the same data set twice
    box(0, 1, PICK_DEFAULT, korpo::SELECT_NODES);
    EXPECT_EQ(selectedPoints(display, "A").size(), 8u);
    EXPECT_EQ((*display.GetDisplayActors())["B"]->GetNoSelectedPoints(), 8);
    // Of 20 points 8 are marked, so one flip leaves 12. A flip for each actor would undo itself
    // and leave 8 again.
    display.InvertMeshNodesSelection();
    EXPECT_EQ(selectedPoints(display, "A").size(), 12u) << "flipped once, not twice";
    EXPECT_EQ((*display.GetDisplayActors())["B"]->GetNoSelectedPoints(), 12);
}

// The displayed surface of an actor (its mapper's input, brought up to date) and its selection bits.
vtkPointSet* shownData(VtkDisplay& d, const std::string& name)
{
    VtkDisplayActor* a = (*d.GetDisplayActors())[name];
    // The surface is the output of a pipeline; without this update its arrays could still be those
    // from before the last selection.
    a->GetMapper()->Update();
    return vtkPointSet::SafeDownCast(a->GetMapper()->GetInput());
}

TEST_F(Regions, InvertedCellsShowOnTheDisplayedSurfaceAsInTheOriginal)
{
    box(0, 1, PICK_DEFAULT, korpo::SELECT_ELEMENTS);
    display.InvertCellsSelection();
    EXPECT_EQ(selectedCells(display, "A"), (std::set<vtkIdType>{1, 2, 3}));
    vtkPointSet* shown = shownData(display, "A");
    // Each of the four cubes shows its 4 side faces and the row has 2 ends: 4 * 4 + 2 = 18. Faces
    // between neighbouring cubes are not part of the surface.
    ASSERT_EQ(shown->GetNumberOfCells(), 18) << "the row's outer faces";
    // Maps each surface face to the hexahedron it came from, which allows its bit to be compared
    // with that of the original cell.
    vtkDataArray* ids = shown->GetCellData()->GetArray("vtkOriginalCellIds");
    ASSERT_NE(ids, nullptr);
    vtkBitArray* shownBits = vtkSelectionTools::ObtainSelectionArrayCells(shown, false);
    vtkBitArray* originalBits =
        vtkSelectionTools::ObtainSelectionArrayCells((*display.GetDisplayActors())["A"]->GetOriginalDataSet(), false);
    int shownSelected = 0;
    for (vtkIdType i = 0; i < shown->GetNumberOfCells(); ++i) {
        EXPECT_EQ(shownBits->GetValue(i), originalBits->GetValue(vtkIdType(ids->GetTuple1(i)))) << "face " << i;
        shownSelected += shownBits->GetValue(i);
    }
    // Cells 1 and 2 show four side faces each; cell 3 also has the end face of the row.
    EXPECT_EQ(shownSelected, 4 + 4 + 5) << "the faces of cells 1 to 3";
}

TEST_F(Regions, ElementsOfSelectedEntitiesAreShownWithoutChangingTheSelection)
{
    // Spans x from 10 to 12, away from "A", so that a box there reaches the cells of "B" alone.
    auto other = row(2, 10);
    display.AddVtkPointSet(other, "B", true, ENTITIES, true, false);
    // Has points but no cells, which makes it a group of points with no elements to show.
    auto landmarks = vtkSmartPointer<vtkUnstructuredGrid>::New();
    landmarks->SetPoints(grid->GetPoints());
    display.AddGroupOfPoints(landmarks, "0_landmarks", true, 0.1, "", LANDMARKS, true, false); // first by name
    display.ActivateDisplayMode(LANDMARKS);
    box(10, 11, PICK_DEFAULT, korpo::SELECT_ELEMENTS);
    ASSERT_EQ(selectedCells(display, "B"), (std::set<vtkIdType>{0}));
    const auto shownOnes = [&] {
        return int(ones(vtkSelectionTools::ObtainSelectionArrayCells(shownData(display, "B"), false)).size());
    };
    // Cell 0 of a two-cube row shows 4 sides and 1 end, so one selected cell gives 5 faces.
    const int oneCellShown = shownOnes();
    ASSERT_EQ(oneCellShown, 5);
    // The loop does not put the displayed bits back between cases. The two cases that expect no
    // change therefore come before the last one, which marks all 2 * 4 + 2 = 10 faces.
    const struct
    {
        std::vector<std::string> selected;
        int shown;
    } cases[] = {
        {{}, oneCellShown},                   // nothing selected: only a render
        {{"0_landmarks", "B"}, oneCellShown}, // a group of points first in name order stops it
        {{"B"}, 10},                          // every face of B
    };
    for (const auto& c : cases) {
        display.DeselectAllActors();
        for (const std::string& name : c.selected)
            display.SelectActor((*display.GetDisplayActors())[name], PICK_APPEND, true);
        display.SelectElementsByEntities();
        EXPECT_EQ(shownOnes(), c.shown) << c.selected.size();
        EXPECT_EQ(selectedCells(display, "B"), (std::set<vtkIdType>{0})) << "the original selection stays";
        EXPECT_EQ((*display.GetDisplayActors())["B"]->GetNoSelectedCells(), 1);
    }
}

TEST_F(Regions, NodesFromElementsLeaveActorsWithoutSelectedElementsAlone)
{
    auto other = row(2, 10);
    display.AddVtkPointSet(other, "B", true, ENTITIES, true, false);
    // The plane at x = -1 has both rows in front of it, so 20 points of A and 12 of B are marked.
    display.SelectNodesByPlane(-1, 0, 0, 1, 0, 0, true); // every node of both
    box(0, 1, PICK_APPEND, korpo::SELECT_ELEMENTS);      // one cell of A only
    display.SelectNodesByElements(true);
    // Both results are 12 for different reasons: A had 20 points and loses 8, while B keeps its
    // full 3 stations of 4 points because none of its cells is selected.
    EXPECT_EQ(selectedPoints(display, "A").size(), 12u) << "the 8 nodes of A's cell 0 unmarked";
    EXPECT_EQ(selectedPoints(display, "B").size(), 12u);
    EXPECT_EQ((*display.GetDisplayActors())["B"]->GetNoSelectedPoints(), 12);
}

TEST_F(Regions, SelectionBoxesOfTwoSeparatedRegions)
{
    auto far = row(2, 50); // a second group of points well apart from the first
    display.AddVtkPointSet(far, "F", true, ENTITIES, true, false);
    display.SelectNodesByPlane(-10, 0, 0, 1, 0, 0, true); // every node of both
    display.BuildBoxesBySelPoints();
    // A reference to the display's own container, so it follows later removals.
    const auto& boxes = display.highlighters.selectionBoxes;
    ASSERT_EQ(boxes.size(), 2u);
    // Every selected point lies in exactly one box, each box holds the points of one row.
    for (const char* name : {"A", "F"}) {
        vtkPointSet* data = (*display.GetDisplayActors())[name]->GetOriginalDataSet();
        std::set<int> holders;
        for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i) {
            double p[3];
            data->GetPoint(i, p);
            int holding = 0;
            for (const auto& b : boxes) {
                // A copy, so that enlarging it leaves the display's box as it is.
                korpo::vtkOBBNodeWNeighbors grown = *b.second;
                for (int k = 0; k < 3; ++k) // the box touches its extreme points: allow for rounding
                    grown.Corner[k] -= 1e-6 * (grown.Axes[0][k] + grown.Axes[1][k] + grown.Axes[2][k] + 1);
                // Moving the corner shifts the whole box, far faces included, so the edges must
                // grow by more than that shift. An edge of length 4 gains 4e-5.
                for (int a = 0; a < 3; ++a)
                    for (int k = 0; k < 3; ++k)
                        grown.Axes[a][k] *= 1 + 1e-5;
                if (grown.Contains(p)) {
                    ++holding;
                    holders.insert(b.first);
                }
            }
            // Zero would mean a selected point was left out of the boxes, two that the boxes
            // overlap at it.
            EXPECT_EQ(holding, 1) << name << " point " << i;
        }
        EXPECT_EQ(holders.size(), 1u) << name;
    }
    EXPECT_TRUE(display.HasActor("morva_cur_selection_box0"));
    // The first call selects box 0 and the next moves on to box 1, which is then the one
    // RemoveSelectedBox takes away together with its actor.
    EXPECT_EQ(display.SelectNextSelectionBox(), 0);
    EXPECT_EQ(display.SelectNextSelectionBox(), 1);
    display.RemoveSelectedBox();
    EXPECT_FALSE(display.HasActor("morva_cur_selection_box1"));
    display.ClearSelectionBoxes();
    EXPECT_TRUE(display.highlighters.selectionBoxes.empty());
    EXPECT_FALSE(display.HasActor("morva_cur_selection_box0"));
}

TEST_F(Regions, BlankingLevelsRestoreExactly)
{
    int changes = 0;
    QObject::connect(&display, &VtkDisplay::blankLevelChanged, [&] { ++changes; });
    // Asks the actor for its data set on every call, because blanking and unblanking change which
    // one it holds; a pointer kept from before would give an old count.
    const auto cellsShown = [&] {
        return (*display.GetDisplayActors())["A"]->GetOriginalDataSet()->GetNumberOfCells();
    };
    box(0, 1, PICK_DEFAULT, korpo::SELECT_ELEMENTS);
    display.BlankSelectedElements();
    EXPECT_EQ(display.GetBlankLevel(), 1);
    EXPECT_EQ(cellsShown(), 3);
    // Blanking leaves the coordinates alone, so the box from 3 to 4 still finds the original cell
    // 3 among the three that are left.
    box(3, 4, PICK_DEFAULT, korpo::SELECT_ELEMENTS);
    EXPECT_EQ((*display.GetDisplayActors())["A"]->GetNoSelectedCells(), 1);
    display.BlankSelectedElements();
    EXPECT_EQ(display.GetBlankLevel(), 2);
    EXPECT_EQ(cellsShown(), 2);
    // Goes back one level: cell 3 returns while cell 0, blanked at level 1, stays hidden.
    display.Unblank(false);
    EXPECT_EQ(display.GetBlankLevel(), 1);
    EXPECT_EQ(cellsShown(), 3);
    display.Unblank(true);
    EXPECT_EQ(display.GetBlankLevel(), 0);
    EXPECT_EQ(cellsShown(), 4);
    // Compares pointers, not contents: at level 0 the actor must hold the very data set it was
    // given.
    EXPECT_EQ((*display.GetDisplayActors())["A"]->GetOriginalDataSet(), grid);
    display.Unblank(false);
    EXPECT_EQ(display.GetBlankLevel(), 0) << "nothing below level 0";
    display.DeselectAllCells();
    display.BlankSelectedElements(); // nothing selected: only the level moves
    EXPECT_EQ(display.GetBlankLevel(), 1);
    EXPECT_EQ(cellsShown(), 4);
    // Six calls to blank or unblank were made and six signals are expected. That includes the call
    // at level 0, so a listener cannot take the signal as proof that the level is different.
    EXPECT_EQ(changes, 6);
}

TEST_F(Regions, ScalarColouringSurvivesBlanking)
{
    // Value 10 + i belongs to cell i, so the values left after blanking tell which cells they came
    // from. The array is added before the first blanking so that it is carried through both
    // levels.
    auto colours = vtkSmartPointer<vtkIntArray>::New();
    colours->SetName("elemColorIndex");
    for (int v : {10, 11, 12, 13})
        colours->InsertNextValue(v);
    grid->GetCellData()->AddArray(colours);
    box(0, 1, PICK_DEFAULT, korpo::SELECT_ELEMENTS);
    display.BlankSelectedElements();
    box(2, 3, PICK_DEFAULT, korpo::SELECT_ELEMENTS);
    display.BlankSelectedElements();
    auto lut = vtkSmartPointer<vtkLookupTable>::New();
    lut->SetNumberOfTableValues(20);
    lut->Build();
    display.HighlightElementsByScalars("elemColorIndex", false, "A", lut, true);
    vtkPointSet* blanked = (*display.GetDisplayActors())["A"]->GetOriginalDataSet();
    auto* values = vtkIntArray::SafeDownCast(blanked->GetCellData()->GetArray("elemColorIndex"));
    ASSERT_NE(values, nullptr);
    // Cells 0 and 2 are blanked, leaving cells 1 and 3 with the values 11 and 13. Four tuples here
    // would mean that the array no longer fits the cells.
    ASSERT_EQ(values->GetNumberOfTuples(), 2);
    EXPECT_EQ(values->GetValue(0), 11);
    EXPECT_EQ(values->GetValue(1), 13);
}

// An actor added over a data set whose active scalars are another actor's selection shows its own
// colour; the overload with a lookup table colours by the cell scalars.
TEST_F(Regions, NewActorsShowTheirOwnColourUnlessGivenALookupTable)
{
    box(0, 1, PICK_DEFAULT, korpo::SELECT_ELEMENTS);
    display.InvertCellsSelection(); // the grid's active cell scalars are now its selection
    // Without active scalars on the shared grid the plain actor would pass whatever the code does,
    // so this precondition is checked first.
    ASSERT_NE(grid->GetCellData()->GetScalars(), nullptr);
    auto lut = vtkSmartPointer<vtkLookupTable>::New();
    lut->SetNumberOfTableValues(4);
    lut->Build();
    const struct
    {
        const char* name;
        vtkLookupTable* lut;
        bool scalars;
    } cases[] = {{"plain", nullptr, false}, {"with a lookup table", lut, true}};
    for (const auto& c : cases) {
        if (c.lut)
            display.AddVtkPointSet(grid, c.lut, c.name, true, ENTITIES, true, false);
        else
            display.AddVtkPointSet(grid, c.name, true, ENTITIES, true, false);
        EXPECT_EQ((*display.GetDisplayActors())[c.name]->GetMapper()->GetScalarVisibility() != 0, c.scalars) << c.name;
    }
}

TEST(PickStyle, HelpTextsPerMode)
{
    auto style = vtkSmartPointer<vtkMousePickStyleMORVA>::New();
    // The expected texts are compared exactly, trailing blanks included. The last rows fix which
    // flag wins when several are set: band before box, box before drag. Target 0 gives its one
    // line even with the band flag on.
    const struct
    {
        int target;
        bool band, box, drag;
        std::string first, last;
    } cases[] = {
        {0, true, false, false, "No picker is active", "No picker is active"},
        {1, false, false, false,
         "Press left mouse button to select nodes under your cursor. If it is already selected, it will be deselected.",
         "If you hold CTRL, all but the clicked primitive will be DE-selected on the clicked entity. Other entities "
         "will be kept intact."},
        {4, true, false, false, "Hold left mouse button and drag to select elements inside the rectangle.",
         "If you hold CTRL, all inside the rectangle will be DE - selected instead."},
        {1, false, true, false, "Hold left mouse button and drag to select nodes inside the box.",
         "If you hold CTRL, all inside the box will be DE-selected instead. Everything outside the box will be "
         "unchanged."},
        {1, false, false, true, "Hold left mouse button and drag to move the selected point landmark.",
         "If you hold CTRL, the point will move freely on the mesh surface."},
        {8, false, false, false,
         "Press left mouse button to select entities under your cursor. If it is already selected, it will be "
         "deselected. ",
         ""},
        {64, false, false, false,
         "Press left mouse button to select  under your cursor. If it is already selected, it will be deselected. ",
         ""},
        {2, false, false, false,
         "Press left mouse button to select faces under your cursor. If it is already selected, it will be deselected.",
         "If you hold CTRL, all but the clicked primitive will be DE-selected on the clicked entity. Other entities "
         "will be kept intact."},
        {4, false, false, false,
         "Press left mouse button to select elements under your cursor. If it is already selected, it will be "
         "deselected.",
         "If you hold CTRL, all but the clicked primitive will be DE-selected on the clicked entity. Other entities "
         "will be kept intact."},
        {16, false, false, false,
         "Press left mouse button to select points under your cursor. If it is already selected, it will be "
         "deselected. ",
         ""},
        {4, true, true, true, "Hold left mouse button and drag to select elements inside the rectangle.",
         "If you hold CTRL, all inside the rectangle will be DE - selected instead."},
        {4, false, true, true, "Hold left mouse button and drag to select elements inside the box.",
         "If you hold CTRL, all inside the box will be DE-selected instead. Everything outside the box will be "
         "unchanged."},
    };
    for (const auto& c : cases) {
        // One style object serves every row, so each call must fully replace the mode set by the
        // row before.
        const std::string text = style->SetPickingType(c.target, c.band, c.box, c.drag);
        const std::string first = text.substr(0, text.find('\n'));
        // A text without a line break is its own first and last line, as for target 0. A text that
        // ends with a break has an empty last line, which is what the rows with "" expect.
        const std::string last = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        EXPECT_EQ(first, c.first) << c.target;
        EXPECT_EQ(last, c.last) << c.target;
    }
}

} // namespace
