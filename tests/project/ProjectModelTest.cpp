// The project's model operations: their logged START/DONE lines, the history switch, the model's
// .vtu side file and the export header.
#include "ProjectTestSupport.h"
#include "TestHelpers.h"

#include "core/ModuleParameter.h"
#include "core/Project.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/InteractionControlPoint.h"
#include "korpo/Metadata.h"
#include "korpo/TargetList.h"

#include <QCoreApplication>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace projecttest;
using morva::Project;

namespace {

// Runs the project's model operations on the sample project and checks what they leave in the log,
// on disk and in the node coordinates. Each test builds its own Project, and tests that write
// files do so in a TempDir that goes away with the test. Log checks go through LogCapture, whose
// lines sit in one static list that a new capture clears, so a capture is made after the setup and
// just before the operation it watches. Sample paths are derived from the application's directory,
// so main has to create the QCoreApplication before any test runs.
std::vector<Eigen::Vector3d> coordinates(const Project& p)
{
    std::vector<Eigen::Vector3d> out;
    for (const auto& n : p.model().fem().getNodes())
        out.push_back(n->get());
    return out;
}

// The search resumes one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa". The tag "[WARNING]" cannot overlap itself, so for it the result is the
// plain number of occurrences.
int tagCount(const std::string& text, const std::string& tag)
{
    int n = 0;
    for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
        ++n;
    return n;
}

} // namespace

// Each operation logs START with its text first and DONE last (the import of targets puts the
// count into its DONE line); a failing one stops without DONE.
TEST(ProjectModel, StartAndDoneLines)
{
    TempDir dir;
    const std::string sampleModel = (shareDir() / "sample.mmd").string();
    const std::string saved = dir / "saved.mmd";
    const std::string targets = dir / "t.mtt";
    Project p(sampleProject());
    // The import case needs this file. Writing it here keeps whatever the save logs out of the
    // captures below.
    p.saveTarget(targets);

    struct Case
    {
        const char* name;
        std::function<void(Project&)> run;
        std::string start;
        // Text of the last line after the DONE prefix, given the project afterwards; empty: no DONE line.
        std::function<std::string(const Project&)> done;
    };
    const auto plainDone = [](const Project&) { return std::string("DONE"); };
    // The cases run in this order on the same project, so each one starts from the state the
    // previous one left. The expected DONE text of the import is computed after the run, because
    // the count is not known before.
    const Case cases[] = {
        {"load model", [&](Project& q) { q.loadModel(sampleModel); }, "Load model: " + sampleModel, plainDone},
        {"save model", [&](Project& q) { q.saveModel(saved); }, "Save model: " + saved + " (+.vtu)", plainDone},
        {"import targets", [&](Project& q) { q.loadTarget(targets); }, "Import target: " + targets,
         [](const Project& q) { return std::to_string(q.targetSize()) + " targets imported"; }},
        {"load missing model", [&](Project& q) { q.loadModel(dir / "none.mmd"); }, "Load model: " + (dir / "none.mmd"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case empties the shared list, so front() is the first line of this
        // operation and not of the one before.
        LogCapture log;
        try {
            c.run(p);
        } catch (const std::exception&) {
            // A throw is accepted just for a case without a DONE text; an empty std::function
            // converts to false. The throw itself is not demanded of the failing case: what counts
            // there is that no DONE line appears.
            EXPECT_FALSE(c.done) << "unexpected failure";
        }
        // Ends the test on an empty log, since front() and back() on an empty vector are
        // undefined.
        ASSERT_FALSE(log.get().empty());
        const std::string& first = log.get().front().text;
        EXPECT_NE(first.find("START"), std::string::npos) << first;
        EXPECT_NE(first.find(c.start), std::string::npos) << first;
        const int done = log.find("DONE");
        if (!c.done) {
            EXPECT_EQ(done, -1);
            continue;
        }
        // find() gives the first line with DONE. If that is also the last line, there is exactly
        // one such line and nothing follows it: with 4 lines the index must be 3. A missing DONE
        // gives -1, which cannot match because the log is not empty.
        ASSERT_EQ(done, int(log.get().size()) - 1) << "DONE is the last line";
        EXPECT_NE(log.get().back().text.find(c.done(p)), std::string::npos) << log.get().back().text;
    }
}

// Switching to a version and back gives every node exactly the coordinates it had.
TEST(ProjectModel, HistorySwitchRestoresCoordinatesExactly)
{
    Project p(sampleProject());
    const auto baseline = coordinates(p);
    // Taken while the loaded version is still the current one; the name is needed later to switch
    // back.
    const std::string first = p.model().history().getCurrent();
    p.model().history().addNewHistory("moved");
    // 1/3, 0.1 and 1e-7 have no exact binary form, so the results use the full precision of a
    // double. A switch that passed the values through float or shortened text would lose digits,
    // and the exact comparisons below would show it.
    for (auto& n : p.model().fem().getNodes())
        n->get() = n->get() * (1.0 / 3.0) + Eigen::Vector3d(0.1, -1e-7, 7.3);
    const auto moved = coordinates(p);

    p.setCurrentModel(first);
    EXPECT_EQ(coordinates(p), baseline);
    p.setCurrentModel("moved");
    EXPECT_EQ(coordinates(p), moved);
    // Renames the version that is current at this point, so its stored coordinates and its place
    // in the list must survive under the new name.
    p.renameCurrentModel("moved_again");
    p.setCurrentModel(first);
    EXPECT_EQ(coordinates(p), baseline);
    EXPECT_EQ(p.model().history().getHistoryList(), (std::vector<std::string>{first, "moved_again"}));
    // The old name must be gone after the rename: switching to it has to throw, and with a
    // non-empty message.
    EXPECT_EQ(morva::test::thrownMessage([&] { p.setCurrentModel("moved"); }).empty(), false);
    EXPECT_EQ(coordinates(p), baseline) << "an unknown version changes nothing";
}

// The saved model has its mesh beside it as a VTK unstructured grid with the ids as arrays.
TEST(ProjectModel, SavedModelHasItsMeshAsVtu)
{
    TempDir dir;
    Project p(sampleProject());
    p.saveModel(dir / "m.mmd");
    ASSERT_TRUE(fs::exists(dir / "m.vtu"));
    vtkNew<vtkXMLUnstructuredGridReader> reader;
    reader->SetFileName((dir / "m.vtu").c_str());
    // The reader does its work in Update(); before it the output grid holds no points.
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    const auto& nodes = p.model().fem().getNodes();
    // Stops on a mismatch, because the loop below uses the point index as an index into the node
    // list.
    ASSERT_EQ(grid->GetNumberOfPoints(), vtkIdType(nodes.size()));
    vtkDataArray* nid = grid->GetPointData()->GetArray("nid");
    ASSERT_NE(nid, nullptr);
    // Point i has to be node i, in the order of getNodes(). Checking each 97th point (0, 97, 194,
    // ...) samples the whole mesh without comparing all of it.
    for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); i += 97) {
        EXPECT_EQ(vtkIdType(nid->GetTuple1(i)), vtkIdType(nodes[std::size_t(i)]->getId()));
        double x[3];
        grid->GetPoint(i, x);
        EXPECT_DOUBLE_EQ(x[2], nodes[std::size_t(i)]->get()[2]);
    }
    EXPECT_GT(grid->GetNumberOfCells(), 0);
    EXPECT_NE(grid->GetCellData()->GetArray("eid"), nullptr);
    EXPECT_NE(grid->GetCellData()->GetArray("entityId"), nullptr);
    // The names are text, and a VTK string array is not a vtkDataArray, so GetArray() would return
    // null even when the array is there.
    EXPECT_NE(grid->GetFieldData()->GetAbstractArray("entityNames"), nullptr);
    // Nothing but the model and its side file: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

// One model state saved twice writes the same files, its first save as the later ones.
TEST(ProjectModel, OneStateSavedTwiceWritesTheSameBytes)
{
    TempDir dir;
    Project p(sampleProject());
    p.saveModel(dir / "first.mmd");
    p.saveModel(dir / "second.mmd");
    const std::string first = readFile(dir / "first.vtu"), second = readFile(dir / "second.vtu");
    // readFile() returns an empty string for a file that cannot be opened, so without this check
    // two missing side files would compare as equal.
    EXPECT_GT(first.size(), 0u);
    // Compared as a bool so that a failure prints the two sizes instead of the full contents of
    // both files.
    EXPECT_TRUE(first == second) << "the side files differ (" << first.size() << " and " << second.size() << " bytes)";
    EXPECT_EQ(readFile(dir / "first.mmd"), readFile(dir / "second.mmd"));
}

namespace {
// The points of a .vtu file, flattened.
std::vector<double> vtuPoints(const std::string& file)
{
    vtkNew<vtkXMLUnstructuredGridReader> reader;
    reader->SetFileName(file.c_str());
    reader->Update();
    std::vector<double> out;
    // Coordinates are appended as x, y, z, so point i starts at index 3 * i. The expected vector
    // in the test below is built in the same layout.
    for (vtkIdType i = 0; i < reader->GetOutput()->GetNumberOfPoints(); ++i) {
        double x[3];
        reader->GetOutput()->GetPoint(i, x);
        out.insert(out.end(), x, x + 3);
    }
    return out;
}
} // namespace

// A mesh side file beside the model file shows the model saved last: a project save rebuilds one
// that lies there, and opening a model whose side file came from another save says so.
TEST(ProjectModel, TheMeshSideFileFollowsItsModel)
{
    // What lies in the folder when the project is opened: no earlier model save, an earlier model
    // save, or an earlier save whose side file is put back after the project save.
    enum Before { Nothing, ModelSaved, SideFileOfAnotherSave };
    struct Case
    {
        const char* name;
        Before before;
        bool sideFile, warned;
    };
    const Case cases[] = {
        {"project saved alone", Nothing, false, false},
        {"project saved over a model saved with its mesh", ModelSaved, true, false},
        {"a side file of another save put back", SideFileOfAnotherSave, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Project p(sampleProject());
        if (c.before != Nothing)
            p.saveModel(dir / "p.mmd");
        // Empty in the first case, where no side file exists yet; the text is used in the last
        // case alone.
        const std::string earlier = readFile(dir / "p.vtu");
        // The shift of 2.5 in y comes after the model save, so the earlier side file and the one
        // rebuilt by the project save hold different points.
        for (auto& n : p.model().fem().getNodes())
            n->get() += Eigen::Vector3d(0, 2.5, 0);
        p.write(dir / "p.mpj");
        // Has to follow the project save, which would otherwise replace the old bytes with a
        // rebuilt file. Now the model holds the shifted nodes and the mesh file the unshifted
        // ones.
        if (c.before == SideFileOfAnotherSave)
            writeFile(dir / "p.vtu", earlier);
        ASSERT_EQ(fs::exists(dir / "p.vtu"), c.sideFile);
        // The exact comparison fits this case alone: in the first there is no side file, and in
        // the last it deliberately holds the old points.
        if (c.before == ModelSaved) {
            std::vector<double> expected;
            for (const auto& n : p.model().fem().getNodes())
                expected.insert(expected.end(), n->get().data(), n->get().data() + 3);
            EXPECT_EQ(vtuPoints(dir / "p.vtu"), expected);
        }
        // Created after the saves, so the search sees what opening the project logs and nothing
        // else.
        LogCapture log;
        Project opened(dir / "p.mpj");
        const int warned = log.find("The mesh file " + (dir / "p.vtu") + " was not saved with the model " +
                                    (dir / "p.mmd") + ": ignored, the next save of the model rebuilds it.");
        // find() returns an index, and 0 is a valid one, so the presence of the warning is tested
        // with >= 0.
        EXPECT_EQ(warned >= 0, c.warned);
        if (warned >= 0) {
            EXPECT_EQ(log.get()[std::size_t(warned)].type, QtWarningMsg);
        }
    }
}

TEST(ProjectModel, ExportHeaderNamesTheVersion)
{
    TempDir dir;
    Project p(sampleProject());
    p.exportModel(dir.path.string());
    // Both texts must be in the same file, and one such file is enough; the other exported files
    // may lack the header.
    bool found = false;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        const std::string text = readFile(entry.path().string());
        found = found || (text.find(" This file was generated by:") != std::string::npos &&
                          text.find("Morva application version 1.1.0") != std::string::npos);
    }
    EXPECT_TRUE(found);
}

// Control-point gathering: each pair either adds as many target as source points, with the source
// set's association and nugget values or their fallbacks, or is skipped (with a warning when the
// counts differ).
TEST(ProjectModel, CollectControlPoints)
{
    using korpo_icp = morva::korpo::InteractionControlPoint;
    Project p(sampleProject());
    // The last fallback for the nugget. The value 0.25 differs from the global weight 0.3 used
    // below, so the result tells which of the two was taken.
    p.moduleParameter().set("Kriging", "defaultNugget", 0.25);
    morva::korpo::Metadata& metadata = p.model().metadata();
    morva::korpo::VId five, other;
    // Nodes 0 to 4 and nodes 10 to 14: two sets of equal size without a common node, so they pair
    // by count while target and source points cannot be mixed up unnoticed.
    for (std::size_t i = 0; i < 5; ++i) {
        five.push_back(p.model().fem().getNodes()[i]->getId());
        other.push_back(p.model().fem().getNodes()[i + 10]->getId());
    }
    auto set = [&](const std::string& name, const morva::korpo::VId& nodes, korpo_icp::ControlPointRole role,
                   std::vector<double> weights, double globalWeight) {
        korpo_icp s(name, nodes);
        s.setControlPointRole(role);
        s.setWeights(weights);
        s.setGlobalWeight(globalWeight);
        // NaN stands for "no global value". With no per-point values either, the expected
        // associations are the fallbacks checked below: 1.0 for bones and 0.0 for skin.
        s.setGlobalAssociationBones(std::numeric_limits<double>::quiet_NaN());
        s.setGlobalAssociationSkin(std::numeric_limits<double>::quiet_NaN());
        metadata.addInteractionControlPoint(s);
    };
    // As a global weight NaN leads on to defaultNugget. The sets with two weights for five nodes
    // force the mismatch, once with a global weight to fall back on and once without.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    set("src", five, korpo_icp::SOURCE, {}, nan);
    set("srcTwoWeights", five, korpo_icp::SOURCE, {0.1, 0.2}, 0.3);
    set("srcTwoWeightsNoGlobal", five, korpo_icp::SOURCE, {0.1, 0.2}, nan);
    set("tgt", other, korpo_icp::TARGET, {}, nan);
    set("srcOnly", other, korpo_icp::SOURCE, {}, nan);
    // "listed" gets five points to match the five source nodes, (0, 0, 0), (1, 2, 3), (2, 4, 6)
    // and so on; "four" is one point short.
    std::vector<Eigen::Vector3d> listed, four(4, Eigen::Vector3d(1, 2, 3)), otherCoords;
    for (int i = 0; i < 5; ++i)
        listed.emplace_back(i, 2.0 * i, 3.0 * i);
    for (morva::korpo::Id id : other)
        otherCoords.push_back(p.model().fem().getNode(id).get());
    // Adds the points to the project's own target list, where collectControlPoints() finds them by
    // name. Targets may also be metadata sets with the TARGET role, like "tgt".
    auto target = [&](const std::string& name, const std::vector<Eigen::Vector3d>& v) {
        morva::korpo::ControlPoint t(name);
        t.setValue(v);
        p.target().controlPoint.push_back(t);
    };
    target("listed", listed);
    target("four", four);

    struct Case
    {
        const char* name;
        std::map<std::string, std::string> pairs;
        std::vector<Eigen::Vector3d> targetPoints; // empty: nothing added
        double weight;                             // of every added point
        const char* warning;                       // part of the one warning, or null
    };
    // Each pair maps a target name to a source name. "srcOnly" has five nodes like "src", so its
    // role alone rules it out as a target. With "srcTwoWeights", 2 weights for 5 points are
    // dropped and the global 0.3 applies to every point; without a global weight it is 0.25.
    const Case cases[] = {
        {"no pair", {}, {}, 0, nullptr},
        {"source missing", {{"listed", "nothing"}}, {}, 0, nullptr},
        {"count differs", {{"four", "src"}}, {}, 0, "does not match the number of source points (5). Target ignored."},
        {"listed target", {{"listed", "src"}}, listed, 0.25, nullptr},
        {"metadata target", {{"tgt", "src"}}, otherCoords, 0.25, nullptr},
        {"source set never a target", {{"srcOnly", "src"}}, {}, 0, "Target ignored."},
        {"weights mismatch",
         {{"listed", "srcTwoWeights"}},
         listed,
         0.3,
         "Per-point nuggets for control point set listed will be ignored, amount of values (2) does not match"},
        {"weights mismatch, no global", {{"listed", "srcTwoWeightsNoGlobal"}}, listed, 0.25, "Per-point nuggets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, because collecting adds points to the sets it is given.
        korpo_icp source("s"), result("t");
        LogCapture log;
        p.collectControlPoints(source, result, c.pairs);
        EXPECT_EQ(result.getControlPt3dCont(), c.targetPoints);
        // Zero for a skipped pair, so the checks below then demand that all the vectors stay empty
        // on both sides.
        const std::size_t n = c.targetPoints.size();
        EXPECT_EQ(source.getControlPt3dCont().size(), n);
        EXPECT_EQ(source.getAssociationBones(), std::vector<double>(n, 1.0));
        EXPECT_EQ(source.getAssociationSkin(), std::vector<double>(n, 0.0));
        EXPECT_EQ(source.getWeight(), std::vector<double>(n, c.weight));
        EXPECT_EQ(result.getAssociationBones(), source.getAssociationBones());
        EXPECT_EQ(result.getWeight(), source.getWeight());
        int warnings = 0;
        for (const auto& line : log.get())
            warnings += line.type == QtWarningMsg;
        EXPECT_EQ(warnings, c.warning ? 1 : 0);
        if (c.warning) {
            EXPECT_NE(log.find(c.warning), -1) << c.warning;
        }
        // Applies to every captured line: a warning carries its tag once, and a line of another
        // level does not carry it at all.
        for (const auto& line : log.get())
            EXPECT_EQ(tagCount(line.text, "[WARNING]"), line.type == QtWarningMsg ? 1 : 0) << line.text;
    }
}

// Warnings of the target import and of the environment models show the warning tag once: the
// level gives it.
TEST(ProjectModel, WarningsCarryOneTag)
{
    TempDir dir;
    const std::string deck = (shareDir() / "sample.k").string(), rules = (shareDir() / "sample_format.xml").string();
    // Well formed, but not valid against the target document type: read anyway, with a warning.
    writeFile(dir / "odd.mtt", "<?xml version=\"1.0\"?>\n<!DOCTYPE targets SYSTEM \"target.dtd\">\n<targets>"
                               "<fixedBone name=\"f\" bone=\"Sacrum\" extra=\"1\"/></targets>\n");
    Project p(sampleProject());
    // Takes the name "seat" before the cases run, so that the second case meets an existing
    // environment.
    p.addEnvironment("seat", deck, rules, morva::units::Length::cm);
    const struct
    {
        const char* name;
        std::function<void()> run;
        const char* warning;
    } cases[] = {
        {"target file not valid", [&] { p.loadTarget(dir / "odd.mtt"); },
         "XML validation failed, not all targets are defined correctly!"},
        {"environment name taken", [&] { p.addEnvironment("seat", deck, rules, morva::units::Length::cm); },
         "Model with this name already exists! Original model was kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        c.run();
        const int at = log.find(c.warning);
        // Ends the test when the warning is missing, since -1 cast to std::size_t would index far
        // outside the list.
        ASSERT_NE(at, -1);
        const auto& line = log.get()[std::size_t(at)];
        EXPECT_EQ(line.type, QtWarningMsg);
        // A message text that brought its own tag would show it twice, once from the text and once
        // from the level.
        EXPECT_EQ(tagCount(line.text, "[WARNING]"), 1) << line.text;
    }
}

int main(int argc, char** argv)
{
    // shareDir() asks Qt for the application's directory, which needs this object to exist.
    QCoreApplication app(argc, argv);
    morva::LoggingParameter::instance();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
