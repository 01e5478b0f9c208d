// The view's value types without drawing: display-mode masks, colour words, the actor's own
// state, the scene registry without a window, and the highlighters' box list.

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkAxesActor.h>
#include <vtkLookupTable.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkSphereSource.h>
#include <vtkWeakPointer.h>

#include "display/DisplayMode.h"
#include "display/VtkDisplay.h"
#include "display/VtkDisplayActor.h"
#include "display/VtkDisplayHighlighters.h"
#include "korpo/vtkOBBNodeWNeighbors.h"

using namespace morva;

namespace {

// Checks the display layer through its public calls, without rendering. sphereActor supplies an
// actor with real geometry; tests hand it to a VtkDisplay with a name, persistence, mode bits and
// pickability, then read the result back through the registry map, the actor's getters or the
// visibility queries. Several tests change one object step by step, so an expected number can
// depend on the calls above it. Colour words come in two layouts: RGBA for the conversion
// functions, ARGB for the view setters.
vtkSmartPointer<VtkDisplayActor> sphereActor(double radius = 1.0)
{
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetRadius(radius);
    // Nothing renders here to pull data through the pipeline, so the sphere is generated at once.
    source->Update();
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(source->GetOutputPort());
    auto actor = vtkSmartPointer<VtkDisplayActor>::New();
    actor->SetMapper(mapper);
    return actor;
}

TEST(DisplayMode, ActorIsDrawnWhenItsBitsMeetTheMask)
{
    const struct
    {
        unsigned actor, mask;
        bool drawn;
    } cases[] = {
        {LANDMARKS, ENTITIES | LANDMARKS, true},
        {LANDMARKS, ENTITIES, false},
        {FULL_MODEL, FULL_MODEL, true},
        {OVERLAYS, 0x7fffffff, true},
        {NORMALS, ENTITIES, false},
        {FRAMES, 0, false},
        {ENVIRONMENT, ENVIRONMENT | FRAMES, true},
        {CONTROL_POINTS, GENERIC_METADATA, false},
    };
    // A new display in each pass keeps one mask from affecting the next. LANDMARKS is 4 and
    // ENTITIES 2, so the first row meets the mask 6 in bit 4 and is drawn, while the second gives
    // 4 & 2 = 0 and is not.
    for (const auto& c : cases) {
        auto actor = sphereActor();
        VtkDisplay display;
        display.SetDisplayMode(c.mask);
        display.AddActor(actor, "A", true, c.actor, true, false);
        EXPECT_EQ(display.IsActorVisible("A"), c.drawn) << c.actor << " under " << c.mask;
        EXPECT_EQ(display.IsDisplayModeActive(c.actor), c.drawn);
    }
}

TEST(DisplayMode, OperatorsAreBitArithmetic)
{
    // The literals pin the constants' values: 2 for ENTITIES, 4 for LANDMARKS and 512 for
    // OVERLAYS.
    EXPECT_EQ(6u & LANDMARKS, LANDMARKS);
    EXPECT_EQ(ENTITIES & LANDMARKS, 0u);
    EXPECT_EQ(static_cast<unsigned>(ENTITIES | LANDMARKS), 6u);
    EXPECT_EQ(2u | OVERLAYS, 514u);
    EXPECT_EQ(6u ^ LANDMARKS, 2u);
    EXPECT_TRUE(4u == LANDMARKS);
    EXPECT_TRUE(2u != LANDMARKS);
}

TEST(DisplayMode, MaskChangesSignalAndKeepTheirBits)
{
    VtkDisplay display;
    int changes = 0;
    // A functor connected without a receiver runs inside the emitting call, so the count is
    // current without an event loop.
    QObject::connect(&display, &VtkDisplay::displayModeChanged, [&] { ++changes; });
    EXPECT_EQ(display.GetDisplayMode(), ENTITIES);
    EXPECT_EQ(display.GetPickableDisplayMode(), 0x7fffffffu);
    display.ActivateDisplayMode(LANDMARKS | FRAMES);
    // 2 | 4 | 64 = 70: activating adds to the ENTITIES bit already set. Taking 2 away leaves 68,
    // and SetDisplayMode then replaces the whole mask.
    EXPECT_EQ(display.GetDisplayMode(), 70u);
    display.DeactivateDisplayMode(ENTITIES);
    EXPECT_EQ(display.GetDisplayMode(), 68u);
    display.SetDisplayMode(FULL_MODEL);
    EXPECT_EQ(display.GetDisplayMode(), 1u);
    EXPECT_EQ(changes, 3);
}

TEST(ColourWords, RgbaWordsOfTheConversionFunctions)
{
    const struct
    {
        float r, g, b, a;
        unsigned word;
    } cases[] = {
        {1, 0.5f, 0, 1, 0xff7f00ffu},
        {0, 0, 0, 0, 0x00000000u},
        {1, 1, 1, 1, 0xffffffffu},
        {0, 0, 1, 0.5f, 0x0000ff7fu},
    };
    // Red sits in the top byte and alpha in the lowest. Scaling truncates: 0.5 * 255 = 127.5
    // becomes 127, which is 0x7f.
    for (const auto& c : cases) {
        unsigned word = 0;
        colorFormatTransferFLOATtoUINT(&word, c.r, c.g, c.b, c.a);
        EXPECT_EQ(word, c.word);
        float r, g, b, a;
        // The way back starts from the packed word, so 0.5 returns as 127 / 255, about 0.498; the
        // expected values are therefore taken from the bytes, not from the inputs.
        colorFormatTransferUINTtoFLOAT(word, &r, &g, &b, &a);
        EXPECT_FLOAT_EQ(r, float((c.word >> 24) & 0xff) / 255.0f);
        EXPECT_FLOAT_EQ(g, float((c.word >> 16) & 0xff) / 255.0f);
        EXPECT_FLOAT_EQ(b, float((c.word >> 8) & 0xff) / 255.0f);
        EXPECT_FLOAT_EQ(a, float(c.word & 0xff) / 255.0f);
    }
}

TEST(ColourWords, ViewSettersReadArgbWords)
{
    const struct
    {
        unsigned argb;
        double r, g, b, a;
    } cases[] = {
        {0x80ff0000u, 1, 0, 0, 128 / 255.0},
        {0xff00dd00u, 0, 221 / 255.0, 0, 1},
        {0x000000ffu, 0, 0, 1, 0},
    };
    VtkDisplay display;
    display.AddActor(sphereActor(), "A", true, ENTITIES, true, false);
    // Alpha is the top byte here: 0x80ff0000 is red with opacity 128 / 255, and 0x000000ff is a
    // fully transparent blue.
    for (const auto& c : cases) {
        display.SetObjectColor("A", c.argb);
        VtkDisplayActor* actor = (*display.GetDisplayActors())["A"];
        const double* rgb = actor->GetProperty()->GetColor();
        EXPECT_NEAR(rgb[0], c.r, 1e-6);
        EXPECT_NEAR(rgb[1], c.g, 1e-6);
        EXPECT_NEAR(rgb[2], c.b, 1e-6);
        EXPECT_NEAR(display.GetObjectOpacity("A"), c.a, 1e-6);
        EXPECT_NEAR(actor->GetBaseColor()->GetAlpha(), c.a, 1e-6);
    }
    // -1 lies outside the range of opacities, so it can mark an unknown name.
    EXPECT_EQ(display.GetObjectOpacity("missing"), -1);
}

TEST(DisplayActor, CountersAndTypeMacro)
{
    // New returns a raw pointer with one reference owned by this test, which the Delete at the end
    // gives up.
    auto actor = VtkDisplayActor::New();
    EXPECT_EQ(actor->GetName(), "");
    EXPECT_FALSE(actor->HasSelectedCells());
    EXPECT_FALSE(actor->HasSelectedPoints());
    EXPECT_FALSE(actor->GetIsGroupOfPoints());
    EXPECT_EQ(actor->GetBlankLevel(), 0);
    EXPECT_FALSE(actor->GetOriginalDataSet() || actor->GetPointHighlights() || actor->GetBlankParent());
    auto cube = vtkSmartPointer<vtkPolyData>::New();
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->Update();
    cube->DeepCopy(source->GetOutput());
    actor->SetOriginalDataSet(cube);
    // This actor has no mapper, so the count has to come from the original data set, which must be
    // set first.
    actor->AllCellsSelected();
    EXPECT_EQ(actor->GetNoSelectedCells(), cube->GetNumberOfCells());
    actor->AllCellsDeselected();
    actor->CellsSelected(12);
    actor->CellsDeselected(20);
    EXPECT_EQ(actor->GetNoSelectedCells(), -8); // callers keep the counts, nothing is clamped
    auto parent = vtkSmartPointer<VtkDisplayActor>::New();
    actor->SetBlankParent(parent, 3);
    EXPECT_EQ(actor->GetBlankParent(), parent);
    EXPECT_EQ(actor->GetBlankLevel(), 3);

    // The cast looks at the object's real class, so a plain vtkActor gives null.
    auto plain = vtkSmartPointer<vtkActor>::New();
    EXPECT_EQ(VtkDisplayActor::SafeDownCast(plain), nullptr);
    EXPECT_EQ(VtkDisplayActor::SafeDownCast(actor), actor);
    EXPECT_TRUE(actor->IsA("vtkActor"));
    EXPECT_STREQ(actor->GetClassName(), "VtkDisplayActor");
    actor->Delete();
}

TEST(Registry, AddingUnderATakenNameReplacesTheActor)
{
    VtkDisplay display;
    auto first = sphereActor(), second = sphereActor();
    first->GetProperty()->SetColor(0.2, 0.4, 0.6);
    first->GetProperty()->SetOpacity(0.5);
    display.AddActor(first, "A", false, ENTITIES, true, false);
    EXPECT_EQ(first->GetName(), "A");
    EXPECT_EQ(first->GetDisplayMode(), ENTITIES);
    EXPECT_FALSE(first->GetIsPersistent());
    EXPECT_TRUE(first->GetPickable());
    // AddActor records the colour and opacity the actor has at that moment, which is why both are
    // set before it.
    EXPECT_EQ(*first->GetBaseColor(), vtkColor4d(0.2, 0.4, 0.6, 0.5));
    EXPECT_NE(first->GetOriginalDataSet(), nullptr); // the mapper's input
    display.AddActor(second, "A", true, LANDMARKS, false, false);
    ASSERT_EQ(display.GetDisplayActors()->size(), 1u);
    EXPECT_EQ((*display.GetDisplayActors())["A"], second);
    EXPECT_FALSE(second->GetPickable());
}

TEST(Registry, RemovalOfDependantsAxesAndNonpersistentActors)
{
    VtkDisplay display;
    auto actor = sphereActor(), highlight = sphereActor();
    display.AddActor(actor, "E", true, ENTITIES, true, false);
    display.AddActor(highlight, "E_highlight", true, OVERLAYS, false, false);
    actor->SetPointHighlights(highlight);
    display.AddActor(sphereActor(), "temp", false, OVERLAYS, false, false);
    display.AddAxesActor(vtkSmartPointer<vtkAxesActor>::New(), "F", false, false);
    for (const auto& suffix : VtkDisplay::axisPartsNameSuffix)
        EXPECT_TRUE(display.HasActor("F" + suffix)) << suffix;
    EXPECT_TRUE(display.HasFrame("F"));
    EXPECT_EQ((*display.GetDisplayActors())["F_XTip"]->GetOtherParts()->size(), 5u);
    // A weak pointer holds no reference and turns null when its object is destroyed, so it tells a
    // freed part from one that has merely left the map. Parts that refer to one another could
    // otherwise stay alive unnoticed.
    vtkWeakPointer<VtkDisplayActor> tip((*display.GetDisplayActors())["F_XTip"].Get());

    display.RemoveActor(std::string("F"), true); // the axes group by its own name
    EXPECT_FALSE(display.HasFrame("F"));
    EXPECT_FALSE(tip) << "the parts of removed axes keep each other alive";
    EXPECT_EQ(display.GetDisplayActors()->size(), 3u);

    display.RemoveActor(std::string("nothing"), true); // unknown names change nothing
    EXPECT_EQ(display.GetDisplayActors()->size(), 3u);

    display.RemoveNonpersistentActors();
    EXPECT_TRUE(display.HasActor("E"));
    EXPECT_TRUE(display.HasActor("E_highlight"));
    EXPECT_FALSE(display.HasActor("temp"));
    display.RemoveActor(std::string("E"), true); // with its point highlights
    EXPECT_TRUE(display.GetDisplayActors()->empty());

    vtkWeakPointer<VtkDisplayActor> shaft;
    {
        VtkDisplay gone;
        gone.AddAxesActor(vtkSmartPointer<vtkAxesActor>::New(), "G", true, false);
        shaft = (*gone.GetDisplayActors())["G_XShaft"].Get();
        // Without this check, a pointer that was never set would let the final expectation pass
        // for the wrong reason.
        ASSERT_TRUE(shaft);
    }
    EXPECT_FALSE(shaft) << "the parts of axes outlive their display";
}

TEST(Highlighters, BoxIdsAndStepping)
{
    VtkDisplayHighlighters h;
    EXPECT_EQ(h.selectionColor, 0xff00dd00u);
    EXPECT_EQ(h.pointHighlightColor, 0xff0000ddu);
    EXPECT_EQ(h.groupColor, 0xff00ddddu);
    EXPECT_EQ(h.selectedBox, -1);
    double corner[3] = {0, 0, 0};
    double edges[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    auto box = h.SelectionBox(corner, edges);
    EXPECT_EQ(box->GetName(), "morva_cur_selection_box0");
    double p6[3];
    // Point 6 is the corner opposite the start, reached along the three edges: (1, 2, 3). The
    // weights 1, 10 and 100 turn it into 321, so swapped axes would show in the one number.
    box->GetOriginalDataSet()->GetPoint(6, p6);
    EXPECT_EQ(p6[0] + p6[1] * 10 + p6[2] * 100, 321.0);
    // Takes id 1. Box 5 is then put in by hand to leave a gap, and the next box gets 6: numbering
    // goes on from the highest id and does not fill the gap.
    h.SelectionBox(corner, edges);
    (*h.GetSelectionBoxes())[5] = std::make_shared<korpo::vtkOBBNodeWNeighbors>();
    EXPECT_EQ(h.SelectionBox(corner, edges)->GetName(), "morva_cur_selection_box6");

    // boxes 0, 1, 5, 6: stepping wraps in id order
    const struct
    {
        bool next;
        int from, to;
    } steps[] = {{true, -1, 0}, {true, 6, 0}, {true, 1, 5}, {false, -1, 0}, {false, 0, 6}, {false, 5, 1}};
    // -1 means that no box is selected, and both directions then start at box 0. From 1 the next
    // is 5, as absent ids are skipped, and going back from 0 wraps to 6.
    for (const auto& s : steps) {
        h.selectedBox = s.from;
        s.next ? h.SelectNextSelectionBox() : h.SelectPrevSelectionBox();
        EXPECT_EQ(h.selectedBox, s.to) << (s.next ? "next from " : "prev from ") << s.from;
    }
    h.selectedBox = 5;
    h.RemoveSelectedBox();
    EXPECT_EQ(h.selectedBox, -1);
    EXPECT_EQ(h.GetSelectionBoxes()->count(5), 0u);

    auto lut = h.CreateBinaryColorLUT(1, 1, 1, 1, h.selectionColor, 0, 1);
    double value[4];
    // Entry 1 carries the selection colour, whose green byte 0xdd is 221.
    lut->GetTableValue(1, value);
    EXPECT_NEAR(value[1], 221 / 255.0, 1e-6);
    EXPECT_EQ(value[3], 1.0);
}

} // namespace
