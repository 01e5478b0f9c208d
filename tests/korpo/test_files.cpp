/*
 * Takes a generated sample model through the ways it can be stored and restored: import from rules
 * files, the native model file and its mesh side file, metadata files, exported and generated
 * decks, and a reload of the source mesh. The fixture creates the sample folder once, and its
 * tests import a fresh model from it, so a change made to one model does not reach the next test.
 * The target and deck tests need no sample and write small files of their own. Most tests follow
 * one pattern: change something, write it, read it into a second object and compare the two.
 */
#include <cmath>
#include <map>

#include "TestHelpers.h"

#include "SampleModel.h"
#include "korpo/AtomicSave.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/KeywordDeck.h"
#include "korpo/ModelFileWriter.h"
#include "korpo/ModelVtuWriter.h"
#include "korpo/TargetList.h"
#include "korpo/vtkSelectionTools.h"

#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

using namespace morva::korpo;
using namespace korpotest;
using morva::test::thrownMessage;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Shares one sample folder between its tests because the sample is made once for the suite. Files
// that a test writes there stay until the suite ends, so each test uses file names of its own,
// such as stamped.mmd or meta.mmr, and must leave the sample files as they are.
class SampleFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        makeSample(dir->path.string());
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // The two calls belong in this order: initSource takes in the rules file and applySource then
    // builds the model from the source it names. Without a source set by the first call, the
    // second one throws.
    static void import(HumanBodyModel& m)
    {
        m.initSource((*dir) / "sample.mmr", fs::current_path().string());
        m.applySource();
    }
    static TempDir* dir;
};
TempDir* SampleFiles::dir = nullptr;

} // namespace

TEST_F(SampleFiles, ImportBuildsTheWholeModel)
{
    // the application validates the rules files before it imports
    EXPECT_EQ(xmllint((*dir) / "sample.mmr", "ModelRules.dtd"), "");
    EXPECT_EQ(xmllint((*dir) / "sample_format.xml", "FormatRules.dtd"), "");
    HumanBodyModel m;
    import(m);
    ASSERT_FALSE(m.empty());
    const Metadata& md = m.metadata();
    // The expected path is normalized as text, which removes parts such as "./" without asking the
    // disk, so the stored path has to be in that same form.
    EXPECT_EQ(md.sourceFormat(), fs::path((*dir) / "sample_format.xml").lexically_normal().string());
    EXPECT_TRUE(md.hasEntity("Left_femur"));
    EXPECT_TRUE(md.hasEntity("Skin_of_trunk"));
    EXPECT_TRUE(md.hasLandmark("Head_center_of_left_femur"));
    EXPECT_EQ(md.landmark("Head_center_of_left_femur").type, Landmark::SPHERE);
    EXPECT_TRUE(md.hasJoint("Left_knee_joint"));
    EXPECT_TRUE(md.isGravityDefined());
    EXPECT_EQ(md.gravity().z(), -9810.0);
    EXPECT_EQ(md.anthropometry().height, 1800.0);
    EXPECT_EQ(md.lengthUnit(), morva::units::Length::mm);
    EXPECT_EQ(m.fem().getElements1D().size(), 4u);
    EXPECT_EQ(m.fem().getGroupNodes().size(), 1u);
    // The thickness is held as four values, here all 1.2, and not as a single number.
    EXPECT_TRUE(m.fem().getFEModelParameter(1).get("thickness") == std::vector<double>(4, 1.2));
    // joints point at complete frames, so their orientation is computable
    const EntityJoint& knee = md.joint("Left_knee_joint");
    EXPECT_TRUE(m.fem().get<FEFrame>(knee.entity1FrameId)->isCompletelyDefined());
    EXPECT_NO_THROW(m.fem().getFrameOrientation(knee.entity2FrameId));
    // the femoral head sits on top of the femur, within its cross-section
    const Eigen::Vector3d head = md.landmark("Head_center_of_left_femur").position(m.fem());
    EXPECT_GT(head.y(), 0.0);
    // An import starts the history with a single version, "baseline".
    EXPECT_EQ(m.history().getHistoryList(), std::vector<std::string>{"baseline"});
    EXPECT_FALSE(m.findBoneNodes(true, false, false).empty());
}

TEST_F(SampleFiles, NativeModelRoundTripIsExactAndValid)
{
    HumanBodyModel m;
    import(m);
    // a deformation kept as a second version, with awkward coordinates
    m.history().addNewHistory("moved");
    // A third of a coordinate seldom has a short decimal form, and the offsets range from 1e-7 to
    // -2.5e12. A writer that rounded to a fixed number of digits would therefore fail the exact
    // comparison after reading.
    for (auto& n : m.fem().getNodes())
        n->setCoord(n->get() * (1.0 / 3.0) + Eigen::Vector3d(1e-7, -2.5e12, 0.1));
    // Changes the metadata too, so that the comparison below covers a value set after the import.
    m.metadata().interactionControlPoint("Skin_source")->setAssociation({0.25}, {});
    const std::string file = (*dir) / "sample.mmd";
    m.write(file);
    EXPECT_EQ(xmllint(file, "korpo.dtd"), "");

    HumanBodyModel back;
    back.read(file);
    EXPECT_TRUE(back.fem().sameContent(m.fem()));
    EXPECT_TRUE(back.metadata().sameContent(m.metadata()));
    EXPECT_EQ(back.history().getHistoryList(), m.history().getHistoryList());
    EXPECT_EQ(back.history().getCurrent(), "moved");
    // Both models go back to "baseline" so that the older version is compared as well. Switching
    // just one would compare the baseline of one model with the moved nodes of the other.
    back.history().setCurrentModel("baseline");
    m.history().setCurrentModel("baseline");
    EXPECT_TRUE(back.fem().sameContent(m.fem()));
}

// A model file ends with its save stamp, which the mesh side file of the same save carries: a side
// file of another save, or beside a model file written before stamps, does not belong to it.
TEST_F(SampleFiles, ModelAndSideFileOfOneSaveShareTheirStamp)
{
    HumanBodyModel m;
    import(m);
    const std::string model = (*dir) / "stamped.mmd", side = ModelVtuWriter::sideFileOf(model);
    // The model file is written first because its write returns the stamp that the side file then
    // has to carry. The commit follows once both files are written, so the checks below look at a
    // finished pair.
    const auto saveBoth = [&] {
        AtomicSave save;
        const std::string stamp = ModelFileWriter::write(m, save.add(model));
        ModelVtuWriter::write(m, save.add(side), stamp);
        save.commit();
        return stamp;
    };
    const std::string first = saveBoth();
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(ModelFileWriter::stampOf(model), first);
    EXPECT_EQ(ModelVtuWriter::stampOf(side), first);
    EXPECT_TRUE(ModelVtuWriter::belongsTo(side, model));
    EXPECT_EQ(xmllint(model, "korpo.dtd"), "");
    HumanBodyModel back;
    back.read(model);
    EXPECT_TRUE(back.fem().sameContent(m.fem()));

    // The same state, the same stamp; another state saved without its side file: another stamp.
    EXPECT_EQ(saveBoth(), first);
    // A shift of 1e-9 in one coordinate is enough to need a new stamp. Only the model file is
    // written this time, so the side file on disk still carries the first stamp and no longer
    // matches.
    m.fem().getNodes()[0]->get() += Eigen::Vector3d(0, 0, 1e-9);
    m.write(model);
    EXPECT_NE(ModelFileWriter::stampOf(model), first);
    EXPECT_FALSE(ModelVtuWriter::belongsTo(side, model));

    // A model file of before stamps still reads; nothing belongs to it.
    const std::string text = readWholeFile(model);
    // The stamp is the last element of the file, so the search runs from the end. Cutting there
    // also drops the closing root tag, which is why it is added back to keep the XML well formed.
    const std::size_t at = text.rfind("<save stamp=");
    ASSERT_NE(at, std::string::npos);
    const std::string unstamped = (*dir) / "unstamped.mmd";
    writeFileAtomically(unstamped, text.substr(0, at) + "</korpo>\n");
    EXPECT_EQ(ModelFileWriter::stampOf(unstamped), "");
    back.read(unstamped);
    EXPECT_TRUE(back.fem().sameContent(m.fem()));
    // The copied side file has a stamp while the model has none. An empty stamp must count as a
    // mismatch and not as a match with whatever side file lies next to it.
    fs::copy_file(side, ModelVtuWriter::sideFileOf(unstamped));
    EXPECT_FALSE(ModelVtuWriter::belongsTo(ModelVtuWriter::sideFileOf(unstamped), unstamped));
    EXPECT_EQ(ModelVtuWriter::stampOf(model), "") << "not a side file";
}

TEST_F(SampleFiles, MetadataFileRoundTripAndSelection)
{
    HumanBodyModel m;
    import(m);
    const std::string file = (*dir) / "meta.mmr";
    m.metadata().exportMetadata(file, m.fem(), true, true, true, true, true, true, true, true);
    EXPECT_EQ(xmllint(file, "ModelRules.dtd"), "");

    Metadata all;
    all.importMetadata(file, m.fem(), true, true, true, true, true, true, true, true, true);
    // The imported metadata is not expected to name a source model or format, so both are cleared
    // in a copy before comparing; m itself keeps them.
    Metadata expected = m.metadata();
    expected.setSourceModel("");
    expected.setSourceFormat("");
    EXPECT_TRUE(all.sameContent(expected));

    Metadata landmarksOnly;
    // Only the third of the content flags is set, and it stands for the landmarks. The file holds
    // entities and joints too, as the full import has just shown, so their absence here comes from
    // the flags.
    landmarksOnly.importMetadata(file, m.fem(), false, false, true, false, false, false, false, false, false);
    EXPECT_TRUE(landmarksOnly.entities().empty());
    EXPECT_EQ(landmarksOnly.landmarks().size(), m.metadata().landmarks().size());
    EXPECT_TRUE(landmarksOnly.joints().empty());

    // a metadata file naming nodes the model lacks is refused whole
    HumanBodyModel other;
    // With node 1 as its only node, this model cannot resolve the node ids that the sample's
    // metadata refers to.
    other.fem().getNodes().add(std::make_shared<Node>(1, 0, 0, 0));
    // A copy taken before the attempt, so that entries accepted ahead of the faulty one would show
    // up as a difference.
    Metadata before = other.metadata();
    const std::string message = thrownMessage([&] { other.metadata().importMetadata(file, other.fem()); });
    EXPECT_THAT(message, HasSubstr("meta.mmr"));
    EXPECT_THAT(message, HasSubstr("unknown"));
    EXPECT_TRUE(other.metadata().sameContent(before));
}

TEST_F(SampleFiles, DeckExportCarriesNewCoordinatesAndParameters)
{
    HumanBodyModel m;
    import(m);
    // The pointer refers to the model's own node, so setCoord changes what is exported and n can
    // still be compared with the reread node at the end.
    NodePtr n = m.fem().getNodes()[17];
    n->setCoord(-1234.5678, 0.125, 1e-3);
    m.fem().setParametersValue(2, "thickness", {3.5, 3.5, 3.5, 3.5});
    TempDir out;
    const std::string deck = m.exportModel(out.path.string(), {" This file was generated by:", "Morva 1.1.0"});
    // The exported file takes the name of the source deck, which is why the target folder must not
    // be the source folder.
    EXPECT_EQ(fs::path(deck).filename(), "sample.k");
    const std::string text = readText(deck);
    // Header strings get a "$" in front and nothing more: the first brings its own space, the
    // second has none and follows the sign directly. Searching backwards from position 0 can match
    // only at the start of the text.
    EXPECT_EQ(text.rfind("$ This file was generated by:\n$Morva 1.1.0\n", 0), 0u);

    FEModel back;
    KeywordDeck::read(deck, FormatRules::read((*dir) / "sample_format.xml"), back);
    EXPECT_TRUE(back.sameContent(m.fem()));
    // Compared for equality without a tolerance, so the export has to write enough digits to give
    // back the same doubles.
    EXPECT_EQ(back.getNode(n->getId()).get(), n->get());

    // exporting into the source deck's own folder would overwrite the original
    EXPECT_THROW(m.exportModel(dir->path.string(), {}), std::runtime_error);
}

TEST_F(SampleFiles, GeneratedDeckRoundTrip)
{
    HumanBodyModel m;
    import(m);
    TempDir out;
    const std::string deck = out / "generated.k";
    // Unlike exportModel, write gets just the model and no source deck to follow, so the result is
    // read with the default rules and not with those of the sample.
    KeywordDeck::write(m.fem(), deck, {"generated"});
    FEModel back;
    KeywordDeck::read(deck, FormatRules::defaults(), back);
    EXPECT_EQ(back.getNodes().size(), m.fem().getNodes().size());
    EXPECT_TRUE(back.getNodes().ids() == m.fem().getNodes().ids());
    // The tolerance is relative: isApprox accepts a difference of up to 1e-12 times the smaller of
    // the two vector lengths. The generated deck is thus held to a looser standard than the
    // export, whose coordinates must be equal.
    for (std::size_t i = 0; i < back.getNodes().size(); ++i)
        EXPECT_TRUE(back.getNodes()[i]->get().isApprox(m.fem().getNodes()[i]->get(), 1e-12));
    EXPECT_EQ(back.getElements3D().size(), m.fem().getElements3D().size());
    for (std::size_t i = 0; i < back.getElements2D().size(); ++i)
        EXPECT_TRUE(*back.getElements2D()[i] == *m.fem().getElements2D()[i]);
    EXPECT_EQ(back.getGroupElements3D(1), m.fem().getGroupElements3D(1));
}

TEST_F(SampleFiles, ReloadMeshRestoresTheDeck)
{
    HumanBodyModel m;
    import(m);
    // A copy, not a reference, so it keeps the position from the deck while the node itself is
    // moved.
    const Eigen::Vector3d p = m.fem().getNodes()[0]->get();
    m.fem().getNodes()[0]->setCoord(0, 0, 0);
    // The extra version must not outlive the reload, which brings the history back to "baseline"
    // alone.
    m.history().addNewHistory("changed");
    m.reloadFEMesh();
    EXPECT_EQ(m.fem().getNodes()[0]->get(), p);
    EXPECT_EQ(m.history().getHistoryList(), std::vector<std::string>{"baseline"});

    // an entity defined after the import (as the metadata editor does) survives the reload
    auto group = m.fem().get_GroupElements2DPtr();
    group->set({m.fem().getElements2D()[0]->getId(), m.fem().getElements2D()[1]->getId()});
    m.fem().set(group);
    Entity patch("Skin_patch");
    // The entity stores the id of the group and not the elements, so keeping the entity is useless
    // unless the reload keeps the group under the same id. The checks after the reload look at
    // both.
    patch.set_groupElement2D({group->getId()});
    ASSERT_TRUE(m.metadata().addEntity(patch));
    // Moves the node once more, so that the second reload again has a position to restore.
    m.fem().getNodes()[0]->setCoord(0, 0, 0);
    ASSERT_NO_THROW(m.reloadFEMesh());
    EXPECT_EQ(m.fem().getNodes()[0]->get(), p);
    EXPECT_EQ(m.fem().getGroupElements2D(group->getId()), group->get());
    // The group names two shell elements, so the envelope of the entity has two faces.
    EXPECT_EQ(m.metadata().entity("Skin_patch").getEnvelopElements(m.fem()).size(), 2u);
}

TEST_F(SampleFiles, DomainBoundaryCutsTheSkinInTwo)
{
    // What the kriging's domain decomposition does with a boundary metadata: its nodes, in
    // the order the metadata gives them, as points of the skin, split the skin in two.
    HumanBodyModel m;
    import(m);
    const GenericMetadata& waist = m.metadata().genericmetadata("Waist" + GenericMetadata::domainDecompositionBoundary);
    vtkPolyData* skin = m.fem().getFEModelVTK()->getSkin(false, m.metadata().entities(), m.fem());
    auto* nid = vtkIdTypeArray::SafeDownCast(skin->GetPointData()->GetArray("nid"));
    ASSERT_NE(nid, nullptr);
    // Skin points have their own numbering, and the "nid" array gives the model node id of each.
    // The map turns this round: if tuple i holds id n, skinIndex[n] is i.
    std::map<Id, vtkIdType> skinIndex;
    for (vtkIdType i = 0; i < nid->GetNumberOfTuples(); ++i)
        skinIndex[Id(nid->GetValue(i))] = i;
    vtkNew<vtkIdList> ring;
    for (Id n : waist.getNodeIdVec(m.fem())) {
        // Has to come before the lookup: operator[] would insert 0 for an id that is not on the
        // skin and quietly put point 0 into the ring.
        ASSERT_TRUE(skinIndex.count(n)) << n;
        ring->InsertNextId(skinIndex[n]);
    }
    ASSERT_GE(ring->GetNumberOfIds(), 4);
    auto halves = vtkSelectionTools::SplitMeshByVertexRing(skin, ring, true);
    ASSERT_TRUE(halves.first && halves.second);
    // Asking for more cells than the ring has points rules out a cut that merely peels a few cells
    // off along the boundary.
    EXPECT_GT(halves.first->GetNumberOfCells(), ring->GetNumberOfIds());
    EXPECT_GT(halves.second->GetNumberOfCells(), ring->GetNumberOfIds());
}

// Puts in one target of each of seven kinds, plus a second dimension that is a mass. The reread
// list is compared with the original before the units change, because the conversions work in
// place and only on the reread list.
TEST(KorpoTargets, RoundTripEveryKindAndUnits)
{
    TargetList t;
    t.add(FixedBoneTarget("hold pelvis", "Sacrum"));
    LandmarkTarget lt("Head_center_of_left_femur");
    // The keys are axes. Axis 1 is left out, and it must still be absent after the round trip for
    // the lists to compare equal.
    lt.setValue({{0, 10.0}, {2, -4.5}});
    lt.setKrigingUseSkin(0.5);
    t.add(lt);
    JointTarget jt("knee flexion", "Left_knee_joint");
    // Key 0 is a translation and key 4 a rotation, so a change of length unit must alter the first
    // value and leave the second.
    jt.setValue({{0, 1.0}, {4, 0.7}});
    t.add(jt);
    FrameToFrameTarget ff("pelvis to femur");
    ff.frameSource = "Pelvic_frame";
    ff.frameTarget = "Left_femur_hip_frame";
    ff.setValue({{1, 2.0}, {5, -0.1}});
    t.add(ff);
    AnthropometricDimensionTarget stature("Stature");
    stature.setAbsoluteValue(1750);
    t.add(stature);
    AnthropometricDimensionTarget weight("Weight");
    // The kind decides which conversion applies: this target follows the change of mass unit,
    // while the stature follows the change of length unit.
    weight.kind = AnthropometricDimensionTarget::MASS;
    weight.setAbsoluteValue(70);
    weight.setRelativeValue(1.1);
    t.add(weight);
    ScalingParameterTarget sp("Skin_thickness");
    sp.setValue({2.0, 1.5});
    t.add(sp);
    ControlPoint cp("Skin_target");
    cp.setSubsetName("Skin_target");
    cp.setValue({{1, 2, 3}, {4, 5, 6}});
    t.add(cp);
    ASSERT_EQ(t.size(), 8u);

    TempDir dir;
    const std::string file = dir / "targets.mtt";
    t.write(file);
    EXPECT_EQ(xmllint(file, "target.dtd"), "");
    TargetList back;
    // The text returned lists the targets that were skipped, so an empty one means that all eight
    // were accepted.
    EXPECT_EQ(back.read(file), "");
    EXPECT_TRUE(back == t);
    std::vector<std::string> types;
    for (const AbstractTarget* a : back.all())
        types.push_back(a->type());
    EXPECT_EQ(types,
              (std::vector<std::string>{"FixedBone", "Landmark", "Joint", "FrameToFrame", "AnthropometricDimension",
                                        "AnthropometricDimension", "ScalingParameter", "ControlPoint"}));

    // The two conversions are independent: the first must leave masses alone, and the second
    // lengths.
    back.convertToUnit(morva::units::Length::m);
    back.convertToUnit(morva::units::Mass::g);
    // Millimetres to metres divides by 1000: -4.5 becomes -0.0045, and in the same way the stature
    // of 1750 becomes 1.75.
    EXPECT_DOUBLE_EQ(back.landmark.front().value().at(2), -0.0045);
    EXPECT_DOUBLE_EQ(back.joint.front().getValue().at(0), 0.001);
    EXPECT_DOUBLE_EQ(back.joint.front().getValue().at(4), 0.7); // rotations keep radians
    EXPECT_DOUBLE_EQ(back.frameToFrame.front().getValue().at(1), 0.002);
    EXPECT_DOUBLE_EQ(back.anthropoDimension.front().getAbsoluteValue(), 1.75);
    // 70 kg * 1000 = 70000 g, which also shows that the earlier change to metres did not touch the
    // mass.
    EXPECT_DOUBLE_EQ(back.anthropoDimension.back().getAbsoluteValue(), 70000);
    // A relative value is a ratio without a unit, so 1.1 stays 1.1; the same goes for the scaling
    // factors below.
    EXPECT_DOUBLE_EQ(back.anthropoDimension.back().getRelativeValue(), 1.1);
    EXPECT_TRUE(back.controlPoint.front().getValue()[1].isApprox(Eigen::Vector3d(0.004, 0.005, 0.006)));
    EXPECT_EQ(back.scalingParameter.front().getValue(), (std::vector<double>{2.0, 1.5}));
}

TEST(KorpoTargets, FaultyTargetsAreSkippedAndReported)
{
    TempDir dir;
    const std::string file = dir / "bad.mtt";
    writeText(file, "<targets>\n"
                    "  <fixedBone name=\"ok\" bone=\"Sacrum\"/>\n"
                    "  <landmark name=\"L\"><value axis=\"q\">1</value></landmark>\n"
                    "  <joint name=\"J\" joint=\"Left_knee_joint\"><value dof=\"3\">abc</value></joint>\n"
                    "  <controlPoint name=\"C\">1 2</controlPoint>\n"
                    "  <teleport name=\"T\"/>\n"
                    "</targets>\n");
    TargetList t;
    const std::string problems = t.read(file);
    EXPECT_EQ(t.size(), 1u);
    EXPECT_NE(problems.find("bad.mtt, line 3"), std::string::npos) << problems;
    EXPECT_NE(problems.find("\"abc\""), std::string::npos) << problems;
    EXPECT_NE(problems.find("multiple of 3"), std::string::npos) << problems;
    EXPECT_NE(problems.find("<teleport> is not a kind of target"), std::string::npos) << problems;

    // Without the closing tag the file is not well-formed XML. That does throw, and the valid
    // target in front of the break is not kept.
    writeText(file, "<targets><fixedBone name=\"x\" bone=\"y\"/>");
    TargetList u;
    EXPECT_THROW(u.read(file), std::runtime_error);
    EXPECT_EQ(u.size(), 0u);
}

// A target value that is not finite would move the model nowhere and be written back as such: the
// target is refused, and the problem names the file, the line, the target and the value. The
// targets around it are read; -1 still means "not given" for a dimension.
TEST(KorpoTargets, NonFiniteValuesRefuseTheirTarget)
{
    struct Case
    {
        const char* name;
        std::string element; // on line 3, the target named X
        std::string value;   // as the problem quotes it
    };
    // The spellings vary in case, sign and length (nan, NaN, inf, -inf, infinity). In the scaling
    // and control point lists the bad number stands among good ones, and a single one is enough to
    // refuse the whole target.
    const Case cases[] = {
        {"landmark value", "<landmark name=\"X\"><value axis=\"x\">nan</value></landmark>", "nan"},
        {"landmark infinity", "<landmark name=\"X\"><value axis=\"2\">-inf</value></landmark>", "-inf"},
        {"landmark bone use", "<landmark name=\"X\" useBone=\"inf\"><value axis=\"x\">1</value></landmark>", "inf"},
        {"landmark skin use", "<landmark name=\"X\" useSkin=\"NaN\"/>", "NaN"},
        {"joint value", "<joint name=\"X\" joint=\"Left_knee_joint\"><value dof=\"4\">infinity</value></joint>",
         "infinity"},
        {"frame to frame value",
         "<frameToFrame name=\"X\" frameSource=\"a\" frameTarget=\"b\"><value dof=\"0\">nan</value></frameToFrame>",
         "nan"},
        {"dimension absolute", "<anthropoDimension name=\"X\" absolute=\"inf\"/>", "inf"},
        {"dimension relative", "<anthropoDimension name=\"X\" relative=\"nan\"/>", "nan"},
        {"scaling factor", "<scalingParameter name=\"X\">2 nan</scalingParameter>", "nan"},
        {"control point", "<controlPoint name=\"X\">1 2 3 4 inf 6</controlPoint>", "inf"},
        {"beyond a double", "<landmark name=\"X\"><value axis=\"y\">1e999</value></landmark>", "1e999"},
    };
    TempDir dir;
    const std::string file = dir / "nonfinite.mtt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(file, "<targets>\n  <fixedBone name=\"before\" bone=\"Sacrum\"/>\n  " + c.element +
                            "\n  <anthropoDimension name=\"after\" absolute=\"-1\" relative=\"1.1\"/>\n</targets>\n");
        TargetList t;
        const std::string problems = t.read(file);
        EXPECT_EQ(t.size(), 2u) << problems;
        EXPECT_EQ(problems.rfind(file + ", line 3: ", 0), 0u) << problems;
        // 1e999 is written like a number but exceeds the largest double, about 1.8e308. It is
        // reported as a bad value, whereas the spelled-out forms are reported as not finite.
        EXPECT_THAT(problems, HasSubstr(c.value == "1e999" ? "bad value \"1e999\""
                                                           : "\"" + c.value + "\", which is not a finite number"));
        EXPECT_THAT(problems, HasSubstr("; target \"X\" skipped\n"));
        ASSERT_EQ(t.anthropoDimension.size(), 1u);
        EXPECT_EQ(t.anthropoDimension.front().getAbsoluteValue(), -1.0) << "-1 is kept as not given";
        EXPECT_EQ(t.anthropoDimension.front().getRelativeValue(), 1.1);
    }
}

TEST(KorpoDeck, FreeFormatExportKeepsOtherKeywordsVerbatim)
{
    TempDir dir;
    const std::string deck = dir / "plate.k";
    // The material card is in fixed columns while the section, node and element cards are
    // separated by commas, and node 1 has two fields more than the others. The export has to cope
    // with this mixture in one file.
    writeText(deck, "*KEYWORD\n"
                    "$ a comment\n"
                    "*MAT_ELASTIC\n"
                    "         1    7.8E-6     210.0       0.3\n"
                    "*SECTION_SHELL\n"
                    "1,16\n"
                    "0.5,0.5,0.5,0.5\n"
                    "*NODE\n"
                    "1,0.0,0.0,0.0,0,0\n"
                    "2,1.0,0.0,0.0\n"
                    "3,1.0,1.0,0.0\n"
                    "*ELEMENT_SHELL\n"
                    "10,1,1,2,3,3\n"
                    "*END\n");
    HumanBodyModel m;
    KeywordDeck::read(deck, FormatRules::defaults(), m.fem());
    ASSERT_EQ(m.fem().getElements2D().size(), 1u);
    // The card lists nodes 1 2 3 3: the repeated last node makes the four-node shell a triangle.
    EXPECT_EQ(m.fem().getElement2D(10).getType(), ELT_TRI);
    EXPECT_EQ(m.fem().getFEModelParameter(1).get("thickness"), std::vector<double>(4, 0.5));
    // Only node 2 and the thickness are changed, so the cards of nodes 1 and 3 have to come
    // through as they were.
    m.fem().getNode(2).setCoord(2.5, -0.125, 3.0);
    m.fem().setParametersValue(1, "thickness", {0.5, 0.75, 1.0, 1.25});

    TempDir out;
    const std::string exported = out / "plate.k";
    KeywordDeck::exportFrom(deck, FormatRules::defaults(), m.fem(), exported, {"header"});
    const std::string text = readText(exported);
    EXPECT_NE(text.find("*MAT_ELASTIC\n         1    7.8E-6     210.0       0.3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("$ a comment\n"), std::string::npos);
    // A changed card stays comma separated, and numbers are written without needless digits: 3.0
    // becomes 3, just as the thickness 1.0 becomes 1.
    EXPECT_NE(text.find("2,2.5,-0.125,3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1,0.0,0.0,0.0,0,0\n"), std::string::npos) << text; // unmoved: as it was, extra fields too
    EXPECT_NE(text.find("0.5,0.75,1,1.25\n"), std::string::npos) << text;
    FEModel back;
    KeywordDeck::read(exported, FormatRules::defaults(), back);
    EXPECT_TRUE(back.sameContent(m.fem()));
}

TEST(KorpoDeck, WedgesAsCollapsedBricksReadOutwardAndWriteBack)
{
    // A wedge card is a brick whose top face collapsed to an edge (1 2 3 4 5 5 6 6); it must
    // become a wedge whose faces point outwards, and be written back the same way.
    TempDir dir;
    const std::string deck = dir / "wedge.k";
    // (keywords are read in any case, as solvers do)
    writeText(deck, "*KEYWORD\n*Node\n1,0,0,0\n2,1,0,0\n3,1,1,0\n4,0,1,0\n5,0.5,0,1\n6,0.5,1,1\n"
                    "*element_solid\n7,1,1,2,3,4,5,5,6,6\n*END\n");
    FEModel fem;
    KeywordDeck::read(deck, FormatRules::defaults(), fem);
    const Element3D& w = fem.getElement3D(7);
    ASSERT_EQ(w.getType(), ELT_PENTA);
    double volume = 0; // divergence theorem over the faces: positive for outward faces
    // Each face is split into triangles fanned out from its first node, so a four-node face gives
    // two, for k = 1 and 2. Every triangle a, b, c adds a.(b x c)/6, the signed volume of the
    // tetrahedron it forms with the origin.
    for (const VId& f : w.faces())
        for (std::size_t k = 1; k + 1 < f.size(); ++k)
            volume += fem.getNode(f[0]).get().dot(fem.getNode(f[k]).get().cross(fem.getNode(f[k + 1]).get())) / 6;
    // Seen along y the wedge is a triangle of base 1 and height 1, so its area is 0.5, and its
    // length is 1: volume 0.5. Faces that all pointed inwards would give -0.5.
    EXPECT_NEAR(volume, 0.5, 1e-12);

    const std::string out = dir / "out.k";
    KeywordDeck::write(fem, out, {});
    // The six nodes of the wedge are spread over the eight node columns again, with 5 and 6 each
    // written twice, after the element id 7 and the part 1.
    EXPECT_NE(readText(out).find("       7       1       1       2       3       4       5       5       6       6"),
              std::string::npos)
        << readText(out);
    FEModel back;
    KeywordDeck::read(out, FormatRules::defaults(), back);
    EXPECT_TRUE(back.getElement3D(7) == w);
}
