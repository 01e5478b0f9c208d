// The scaling drivers on the sample body model: a uniform scale about a point given by control
// points reaches every node, two scalings compose, and the files of control points reach the
// project.
#include "deformation/ScalingDrivers.h"

#include "../korpo/SampleModel.h"
#include "../project/ProjectTestSupport.h"
#include "ChildRun.h"
#include "NonRegularFiles.h"
#include "TestHelpers.h"
#include "core/LoggingParameter.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"
#include "deformation/IntermediateTargetsInterface.h"

#include "korpo/ControlPoint.h"
#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/InteractionControlPoint.h"
#include "korpo/KorpoParameter.h"
#include "korpo/Metadata.h"
#include "korpo/TargetList.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace {

using namespace morva;
using Points = std::vector<Eigen::Vector3d>;

// Away from the origin, so the scaling also shifts: at factor 1.1 a point x goes to 1.1 * x +
// (-10, 5, -30).
const Eigen::Vector3d centre(100.0, -50.0, 300.0);
const double factor = 1.1;

// The centre stays fixed and other points move along the line through it: at 1.1, a point 10 away
// ends 11 away.
Eigen::Vector3d scaled(const Eigen::Vector3d& x, double f)
{
    return centre + f * (x - centre);
}

// The bool goes to the driver as its last argument: true takes the path through intermediate
// targets, false the direct one. Each test loads the sample into its own project and compares
// every node with the place computed from its original one.
class CPScaling : public ::testing::TestWithParam<bool>
{
protected:
    // The sample is written once for the suite; the tests only read it and change their own copy
    // in memory.
    static void SetUpTestSuite()
    {
        folder = new korpotest::TempDir;
        korpotest::makeSample(folder->path.string(), 30.0);
    }
    static void TearDownTestSuite()
    {
        // Deleted by hand because the folder is held by a static raw pointer; nothing else would
        // remove it from disk.
        delete folder;
        folder = nullptr;
    }

    // The order matters: the original places are noted, and the control points picked, before any
    // scaling moves a node.
    void SetUp() override
    {
        model().initSource((*folder) / "sample.mmr", std::filesystem::current_path().string());
        model().applySource();
        for (const auto& node : model().fem().getNodes())
            original.push_back(node->get());
        pickControlPoints();
    }

    korpo::HumanBodyModel& model() { return project.model(); }

    // Every 40th bone node and every 40th skin node, at their original places, scaled once.
    void pickControlPoints()
    {
        // A set drops repeated ids and fixes the order, so the stride below runs over distinct
        // nodes.
        std::set<korpo::Id> boneIds;
        for (auto id : model().findBoneNodes(true, false, false))
            boneIds.insert(id);
        vtkPolyData* surface =
            model().fem().getFEModelVTK()->getSkin(false, model().metadata().entities(), model().fem());
        // The skin surface numbers its points on its own; "nid" gives the id of the model node
        // behind each one. SafeDownCast yields null if the array is of another type.
        auto* nid = vtkIdTypeArray::SafeDownCast(surface->GetPointData()->GetArray("nid"));
        std::vector<double> bone, skin;
        int k = 0;
        for (korpo::Id id : boneIds)
            if (k++ % 40 == 0) {
                source.getControlPt3dCont().push_back(model().fem().getNodes().get(id).get());
                // bone and skin run parallel to the control points: entry i holds the two
                // association values of point i, (1, 0) for a bone node and (0, 1) for a skin
                // node.
                bone.push_back(1.0);
                skin.push_back(0.0);
            }
        for (vtkIdType i = 0; i < nid->GetNumberOfValues(); i += 40) {
            source.getControlPt3dCont().push_back(
                model().fem().getNodes().get(static_cast<korpo::Id>(nid->GetValue(i))).get());
            bone.push_back(0.0);
            skin.push_back(1.0);
        }
        // Set after both loops, when the two lists are as long as the list of points.
        source.setAssociation(bone, skin);
        // Keeps the order of source, since a source point and its target are matched by position.
        for (const auto& p : source.getControlPt3dCont())
            target.getControlPt3dCont().push_back(scaled(p, factor));
    }

    // Feeds the control points and runs the driver.
    void scale(IntermediateTargetsInterface& kriging)
    {
        // Passes the same points at each call: they are copies of the original places and do not
        // follow the nodes.
        kriging.setControlPoints(source, target);
        applyCPScalingTarget(project, kriging, GetParam());
    }

    // Largest distance between a node (and its point of the VTK mesh) and where it should be.
    double worstError(double f)
    {
        // Fetched after the scaling, so the check covers the mesh as the model gives it out then.
        vtkUnstructuredGrid* mesh = model().fem().getFEModelVTK()->getVTKMesh();
        const korpo::Nodes& nodes = model().fem().getNodes();
        // These two checks do not stop the function, so the loop below is also bounded by the
        // shorter list.
        EXPECT_EQ(nodes.size(), original.size());
        EXPECT_EQ(static_cast<std::size_t>(mesh->GetNumberOfPoints()), nodes.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < nodes.size() && i < original.size(); ++i) {
            const Eigen::Vector3d expected = scaled(original[i], f);
            // Measures the largest difference in a single coordinate, not the straight-line
            // distance.
            worst = std::max(worst, (nodes[i]->get() - expected).cwiseAbs().maxCoeff());
            Eigen::Vector3d shown;
            mesh->GetPoint(static_cast<vtkIdType>(i), shown.data());
            // Point i of the mesh has to match node i, so this fails too if the nodes moved and
            // the mesh did not follow.
            worst = std::max(worst, (shown - expected).cwiseAbs().maxCoeff());
        }
        return worst;
    }

    // A pointer, so that the folder is made when the suite starts and not when the program loads.
    static korpotest::TempDir* folder;
    Project project;
    Points original;
    korpo::InteractionControlPoint source, target;
};
korpotest::TempDir* CPScaling::folder = nullptr;

void quiet(IntermediateTargetsInterface& o)
{
    o.setUseDrift(true); // the drift reproduces an affine map exactly
    // The sinks discard the messages, which these tests do not look at.
    o.setInfoSink([](const std::string&) {});
    o.setWarningSink([](const std::string&) {});
}

TEST_P(CPScaling, UniformScaleReachesEveryNode)
{
    IntermediateTargetsInterface o(&model());
    quiet(o);
    scale(o);
    // So tight a bound is fair because a uniform scale is affine, which the drift reproduces up to
    // rounding.
    EXPECT_LT(worstError(factor), 1e-9);
}

// The second run, fed the same control points, scales the first run's result again; it would
// undo the first if it read the mesh of before the first.
TEST_P(CPScaling, SuccessiveScalingsCompose)
{
    IntermediateTargetsInterface o(&model());
    quiet(o);
    scale(o);
    scale(o);
    // Two runs multiply: 1.1 * 1.1 = 1.21, so a point 10 from the centre ends 12.1 away. Starting
    // again from the old mesh would leave it at 11.
    EXPECT_LT(worstError(factor * factor), 1e-9);
}

// Turns the bool into a readable suffix, so a failure names the path it came from.
INSTANTIATE_TEST_SUITE_P(Paths, CPScaling, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Intermediate" : "Direct"; });

// The intermediate path takes the nodes of the kriging's reference model: another model's nodes
// must not replace the project's.
// The sample body model, made in `folder`, as the project's model.
void loadSample(Project& project, const korpotest::TempDir& folder)
{
    // Writes the sample files first, as initSource is pointed at one of them.
    korpotest::makeSample(folder.path.string(), 30.0);
    project.model().initSource(folder / "sample.mmr", std::filesystem::current_path().string());
    project.model().applySource();
}

TEST(CPScalingRefusal, KrigingOfAnotherModelChangesNothing)
{
    korpotest::TempDir folder;
    Project project;
    loadSample(project, folder);
    // Copies the node pointer, not its coordinates, so the check below notices a node object that
    // was replaced.
    const auto before = project.model().fem().getNodes()[0];
    korpo::HumanBodyModel other;
    IntermediateTargetsInterface o(&other);
    // Asks for the intermediate path, the one that takes over nodes from the kriging's model.
    applyCPScalingTarget(project, o, true);
    EXPECT_EQ(project.model().fem().getNodes()[0], before);
}

// A split threshold below the fewest control points a kriging box is solved with solves no box (0
// never finished splitting): both drivers refuse it, naming the parameter, before moving anything.
TEST(CPScalingRefusal, SplitThresholdBelowFiveIsRefused)
{
    korpotest::TempDir folder;
    Project project;
    loadSample(project, folder);
    // Here the coordinates are copied, to catch a node moved in place.
    const Eigen::Vector3d before = project.model().fem().getNodes()[0]->get();
    IntermediateTargetsInterface kriging(&project.model());
    quiet(kriging);
    // Left empty: the anthropometric driver has to refuse the parameter even with no target to
    // apply.
    const korpo::TargetList targets;
    struct Driver
    {
        const char* name;
        std::function<void()> run;
    };
    // The lambdas capture by reference and read the parameter when run, so one list serves all the
    // thresholds.
    const Driver drivers[] = {
        {"control points", [&] { applyCPScalingTarget(project, kriging, true); }},
        {"anthropometric", [&] { applyAnthropoScalingTarget(project, targets, true); }},
    };
    // 4 is the largest value refused, and 0 the one that would never finish splitting.
    for (unsigned threshold : {4u, 1u, 0u})
        for (const Driver& d : drivers) {
            SCOPED_TRACE(std::string(d.name) + " " + std::to_string(threshold));
            project.moduleParameter().set("Kriging", "splitThresholdCP", threshold);
            // Matches the whole message, so the threshold it quotes must be the one just set.
            EXPECT_EQ(morva::test::thrownMessage(d.run),
                      "Module parameter splitThresholdCP of module Kriging is " + std::to_string(threshold) +
                          ": it must be at least 5, the fewest control points a kriging box is solved with");
            EXPECT_EQ(project.model().fem().getNodes()[0]->get(), before);
        }
    // Calls the kriging without a driver: it has a check of its own, with its own message, for
    // callers that bypass the drivers.
    EXPECT_EQ(morva::test::thrownMessage([&] {
                  korpo::Nodes out;
                  kriging.applyWithIntermediateTargets(out, 0, 0.0);
              }),
              "applyWithIntermediateTargets: the split threshold 0 is below 5, the fewest control points a kriging "
              "box is solved with");
}

// Factors that are not positive are applied, with a warning naming the target and the factor.
TEST(ScalingParameterDriver, FactorsNotPositiveAreWarnedAbout)
{
    // No sample is needed: one parameter description and two values are enough for this driver.
    Project project;
    korpo::KorpoParameter description("Skin_thickness");
    description.setSource("thickness");
    // Links the target's name to the "thickness" values stored under id 1, which are the ones read
    // back below.
    description.setParameterIds({1});
    project.model().metadata().addKorpoParameter(description);
    project.model().fem().setParametersValue(1, "thickness", {2.0, 3.0});
    korpo::TargetList targets;
    korpo::ScalingParameterTarget target("Skin_thickness");
    target.setValue({0.0, -0.5});
    targets.add(target);
    // Created before the driver runs, as it has to be in place when the warnings are logged.
    projecttest::LogCapture log;
    applyTargetScalingParameter(project, targets);
    // Factors go with values by position: 2.0 * 0.0 = 0 and 3.0 * -0.5 = -1.5.
    EXPECT_EQ(project.model().fem().getFEModelParameter(1).get("thickness"), (std::vector<double>{0.0, -1.5}));
    for (const char* factor : {"0", "-0.5"}) {
        const int line = log.find(std::string("Scaling parameter target \"Skin_thickness\" has the factor ") + factor +
                                  ", which is not positive");
        // Must be fatal, because the next line uses the result as an index and a negative one
        // means the warning was not found.
        ASSERT_GE(line, 0) << factor;
        EXPECT_EQ(log.get()[std::size_t(line)].type, QtWarningMsg);
    }
}

TEST(ControlPointDrivers, FilesReachMetadataAndTargets)
{
    korpotest::TempDir folder;
    // Has a header and a leading number column; neither may end up in the points, so the row "1 1
    // 2 3" gives (1, 2, 3).
    korpotest::writeText(folder / "cp.txt", "n x y z\n1 1 2 3\n2 4 5 6\n");
    // The second row is one number short, and the whole file has to be refused, its good first row
    // included.
    korpotest::writeText(folder / "ragged.txt", "1 2 3\n4 5\n");
    Project project;
    // Sources go to the model's metadata under the given name, targets to the project's target
    // list.
    loadSourceCPs(project, folder / "cp.txt", "src");
    loadTargetCPs(project, folder / "cp.txt", "tgt");
    loadSourceCPs(project, folder / "ragged.txt", "bad");
    loadTargetCPs(project, folder / "ragged.txt", "bad");
    const Points two{{1, 2, 3}, {4, 5, 6}};
    const korpo::InteractionControlPoint* set = project.model().metadata().interactionControlPoint("src");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getControlPt3dCont(), two);
    EXPECT_EQ(set->getControlPointRole(), korpo::InteractionControlPoint::SOURCE);
    EXPECT_FALSE(project.model().metadata().hasInteractionControlPoint("bad"));
    // One entry, from cp.txt, so the ragged file left no partial target behind.
    ASSERT_EQ(project.target().controlPoint.size(), 1u);
    const korpo::ControlPoint& t = project.target().controlPoint.front();
    EXPECT_EQ(t.name(), "tgt");
    EXPECT_EQ(t.getSubsetName(), "tgt");
    EXPECT_EQ(t.getValue(), two);
    // The file names no unit, so the target takes the model's.
    EXPECT_EQ(t.lengthUnit(), project.model().metadata().lengthUnit());
}

// A Qt message handler is a plain function and can capture nothing, so it finds its log through
// this global.
std::string* loggedTo = nullptr;
void logTo(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // Messages that arrive while no log is set are dropped.
    if (loggedTo)
        *loggedTo += text.toStdString() + "\n";
}

TEST(ControlPointDrivers, DevicesAndPipesAreRefusedWithoutBlocking)
{
    // Declared outside the loop, so the pipe exists for as long as its path is in use.
    const morva::test::NonRegularFiles files;
    for (const std::string& path : {std::string("/dev/zero"), files.fifo()}) {
        SCOPED_TRACE(path);
        // In a child: a driver that blocked on the pipe or read /dev/zero without end is killed.
        const auto seen = morva::test::runInChild([&] {
            std::string log;
            // Set inside the child, so the test process keeps its own message handler.
            loggedTo = &log;
            qInstallMessageHandler(logTo);
            Project project;
            loadSourceCPs(project, path, "src");
            loadTargetCPs(project, path, "tgt");
            // Packs everything to be checked into one string, the value that comes back from the
            // child: the log, a line if a source set was added, and the number of targets.
            return log + (project.model().metadata().hasInteractionControlPoint("src") ? "source added\n" : "") +
                   std::to_string(project.target().controlPoint.size()) + " targets";
        });
        // An empty result means that the child ended without giving a string back.
        ASSERT_TRUE(seen) << "the driver did not return";
        const std::string failed =
            "Reading file " + path + " failed.  unable to open " + path + ": not a regular file\n";
        // One failure line from each driver, then no "source added" line and no targets, so
        // neither left anything behind.
        EXPECT_EQ(*seen, failed + failed + "0 targets");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Lives for the whole of main, so the tests run with a Qt application in place.
    QCoreApplication app(argc, argv);
    morva::LoggingParameter::instance();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
