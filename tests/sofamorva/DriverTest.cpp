// The positioning driver against small fixture scenes: the controller protocol, its messages, the
// bounds of a run, errors ending a run, and scenes the data repository cannot find.
#include "SofaMorvaTestSupport.h"

#include "../project/ProjectTestSupport.h"

#include "core/Project.h"
#include "deformation/PhysPosiDeform.h"

#include "korpo/TargetList.h"

#include "sofa/helper/logging/RecordingMessageHandler.h"
#include "sofa/helper/system/FileRepository.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

using namespace morva;
using sofa::helper::logging::Message;
using sofa::helper::logging::RecordingMessageHandler;
namespace fs = std::filesystem;

namespace {

// Each fixture controller notes its calls in a file, which outlives the scene.
const char* const kScene = R"PY(
import Sofa
LOG = r"@LOG@"
STOP_AFTER = @STOP@

def note(*items):
    with open(LOG, "a") as f:
        f.write(" ".join(str(i) for i in items) + "\n")

class Fixed(Sofa.PythonScriptController):
    def setBoneFixed(self, name, fixed):
        note("setBoneFixed", name, fixed)
        return name == "Right_femur"

class Joint(Sofa.PythonScriptController):
    def addJointController(self, name):
        note("addJointController", name)
        return name != "No_joint"
    def setTarget(self, name, dof, value):
        note("setTarget", name, dof, value)
        return dof != 5

class Control(Sofa.PythonScriptController):
    steps = 0
    def onEndAnimationStep(self, dt):
        self.steps += 1
    def setAllNodesActivated(self, on):
        note("setAllNodesActivated", on)
    def setAutoStop(self, on):
        note("setAutoStop", on)
    def getNbIteration(self):
        return self.steps
    def getMaxCartesianVelocity(self):
        return 0.25

class Stepper(Sofa.PythonScriptController):
    def onLoaded(self, node):
        self.root = node
        self.steps = 0
    def onEndAnimationStep(self, dt):
        self.steps += 1
        note("step", self.steps, dt)
        if STOP_AFTER and self.steps >= STOP_AFTER:
            self.root.findData("animate").value = False
    def onGUIEvent(self, control, valueName, value):
        note("event", valueName)
    def cleanup(self):
        note("cleanup")

def createScene(root):
    root.findData("dt").value = 0.5
    for name, cls in @CONTROLLERS@:
        root.createObject("PythonScriptController", name=name, filename=__file__, classname=cls)
    @EXTRA@
)PY";

// Python source for the @CONTROLLERS@ placeholder: pairs of the object name, by which the driver
// finds a controller, and the class in kScene that implements it.
const char* const kAllControllers = "[('fixedBonesInteractor', 'Fixed'), ('jointControllerInteractor', 'Joint'), "
                                    "('simulationControlInteractor', 'Control'), ('stepper', 'Stepper')]";

// Each test has its own temporary directory with the scenes and the file calls.txt, in which the
// scripts note their calls. That file is how the tests see what the driver did, since the scenes
// are gone when it returns.
class PositioningDriver : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sofamorvatest::startHost(); }
    void SetUp() override
    {
        project.read(sofamorvatest::sampleProject());
        // Put in front so that the fixture scenes win over files of the same name elsewhere. The
        // repository is shared by the whole process, so TearDown takes the path out again.
        sofa::helper::system::DataRepository.addFirstPath(dir.path.string());
        // Tests run this scene before the positioning one. It has no interactors and leaves
        // "prepare" in the log when it is created.
        writeScene("scenePrepareDeforming.py", "0", "[('stepper', 'Stepper')]", "note('prepare')");
    }
    void TearDown() override { sofa::helper::system::DataRepository.removePath(dir.path.string()); }

    // Fills the placeholders of kScene and writes the result into the test directory. stopAfter is
    // the step at which the stepper switches animation off, and "0" means it does not. extra goes
    // into the body of createScene, so it must be a statement that fits that indentation.
    void writeScene(const std::string& name, const std::string& stopAfter, const std::string& controllers,
                    const std::string& extra = "pass")
    {
        std::string text = kScene;
        const auto put = [&](const std::string& key, const std::string& value) {
            // The value serves as a regex replacement format, so a dollar sign in it could be
            // taken as a reference to the match instead of plain text.
            text = std::regex_replace(text, std::regex(key), value);
        };
        put("@LOG@", dir / "calls.txt");
        put("@STOP@", stopAfter);
        put("@CONTROLLERS@", controllers);
        put("@EXTRA@", extra);
        projecttest::writeFile(dir / name, text);
    }
    std::string calls() const { return projecttest::readFile(dir / "calls.txt"); }

    projecttest::TempDir dir;
    Project project;
    korpo::TargetList targets;
};

} // namespace

TEST_F(PositioningDriver, SendsTheTargetsRunsUntilTheSceneStopsThenExports)
{
    writeScene("scenePositioning.py", "3", kAllControllers);
    // The fixture accepts the right femur and no other bone, so this target is sent but refused.
    targets.add(korpo::FixedBoneTarget("hold left", "Left_femur"));
    targets.add(korpo::FixedBoneTarget("hold right", "Right_femur"));
    targets.add(korpo::JointTarget("bad joint", "No_joint"));
    korpo::JointTarget knee("knee", "Left_knee_joint");
    // The values are set out of order on purpose: the driver must send them as 3, 4, 5. The
    // fixture refuses degree of freedom 5.
    knee.getValue()[5] = 0.3;
    knee.getValue()[3] = 0.1;
    knee.getValue()[4] = 0.2;
    targets.add(knee);
    targets.add(korpo::LandmarkTarget("a landmark"));
    projecttest::LogCapture log;

    physPosiDeform(project, targets);

    // The preparing scene is loaded and unloaded without a step. Then the bones and joints are
    // sent, and a refused joint gets no setTarget call. Step 3 switches animation off, after which
    // the driver activates all nodes and makes one more step before the two export events.
    EXPECT_EQ(calls(), "prepare\ncleanup\n"
                       "setBoneFixed Left_femur True\nsetBoneFixed Right_femur True\n"
                       "addJointController No_joint\naddJointController Left_knee_joint\n"
                       "setTarget Left_knee_joint 3 0.1\nsetTarget Left_knee_joint 4 0.2\n"
                       "setTarget Left_knee_joint 5 0.3\n"
                       "setAllNodesActivated False\nsetAutoStop True\n"
                       "step 1 0.5\nstep 2 0.5\nstep 3 0.5\n"
                       "setAllNodesActivated True\nstep 4 0.5\n"
                       "event exportFullModel\nevent exportEntities\ncleanup\n");
    // The search for each line starts where the previous one was found, so the messages must come
    // in this order. "2/5" counts the right femur and the knee: one refused value does not discard
    // the knee, and the landmark does not count as added. The iterations read 3 because they are
    // asked for before the extra step.
    int at = 0;
    for (const char* line :
         {"Target ignored: hold left", "Target ignored: bad joint", "Target value ignored: knee - 5:0.3",
          "Added targets: 2/5", "Deformation...", " - iterations: 3 - max dof velocity: 0.25", "Model updated"}) {
        const int found = log.find(line, at);
        EXPECT_GE(found, at) << line;
        // A missing line gives a negative index. Keeping the larger value lets the remaining lines
        // still be checked from a valid place.
        at = std::max(at, found);
    }
}

// With the stepper alone, the run still ends after two steps and the model is updated. A missing
// controller costs its targets but does not abort.
TEST_F(PositioningDriver, MissingControllersAreReportedAndCountAsRefusals)
{
    writeScene("scenePositioning.py", "2", "[('stepper', 'Stepper')]");
    targets.add(korpo::FixedBoneTarget("hold right", "Right_femur"));
    // Must exist before the run, because it records the messages sent while it is alive.
    RecordingMessageHandler messages;
    projecttest::LogCapture log;

    physPosiDeform(project, targets);

    EXPECT_EQ(
        messages.count(Message::Error, "Controller not found (name: fixedBonesInteractor function: setBoneFixed)"), 1u);
    EXPECT_EQ(messages.count(Message::Error,
                             "Controller not found (name: simulationControlInteractor function: getNbIteration)"),
              1u);
    EXPECT_GE(log.find("Target ignored: hold right"), 0);
    EXPECT_GE(log.find("Added targets: 0/1"), 0);
    // Two steps did run, but without the control object there is nobody to ask, so both figures
    // fall back to 0.
    EXPECT_GE(log.find(" - iterations: 0 - max dof velocity: 0"), 0);
    EXPECT_GE(log.find("Model updated"), 0);
}

TEST_F(PositioningDriver, ASceneThatNeverStopsEndsAtTheLimitsUnloaded)
{
    writeScene("scenePositioning.py", "0", kAllControllers);
    struct Case
    {
        PhysPosiLimits limits;
        std::string message;
    };
    // In the first case 20 iterations are over long before 600 seconds. In the second a quarter of
    // a second passes long before the iteration limit, so each case meets just one bound.
    for (const Case& c :
         {Case{{20, 600.0}, "Positioning stopped: the scene did not stop by itself within 20 iterations"},
          Case{{100000000, 0.25}, "Positioning stopped: the scene did not stop by itself within 0.25 s"}}) {
        projecttest::LogCapture log;
        // Removes the calls of the previous case, so that the ending checked below belongs to this
        // one.
        fs::remove(dir / "calls.txt");
        EXPECT_EQ(test::thrownMessage([&] { physPosiDeform(project, targets, c.limits); }), c.message);
        const std::string text = calls();
        // "cleanup\n" is eight characters long. Being last in the log, it shows that no step or
        // event followed the unloading.
        EXPECT_EQ(text.substr(text.size() - 8), "cleanup\n") << "the scene is unloaded";
        // A negative index means the line was not logged: a run that hits a limit must not report
        // an updated model.
        EXPECT_LT(log.find("Model updated"), 0);
    }
}

TEST_F(PositioningDriver, AnErrorDuringTheRunUnloadsTheSceneAndPropagates)
{
    // an exporter naming a node the model does not hold fails on the export event
    writeScene("scenePositioning.py", "1", kAllControllers,
               "root.createObject('MorvaExporter', positions='1 2 3', positionsId='999999999', "
               "guiEventName='exportFullModel')");
    projecttest::LogCapture log;
    // The scene stops by itself after one step, so the failure comes from the export and not from
    // a limit. The exception must reach the caller with its own type, and the cleanup entry below
    // shows that the scene was unloaded on the way out.
    EXPECT_THROW(physPosiDeform(project, targets), std::out_of_range);
    const std::string text = calls();
    EXPECT_EQ(text.substr(text.size() - 8), "cleanup\n");
    EXPECT_LT(log.find("Model updated"), 0);
}

TEST_F(PositioningDriver, SceneFilesOutsideTheDataRepositoryAreNotRun)
{
    // the scenes lie in the working directory only
    const std::vector<std::string> saved = sofa::helper::system::DataRepository.getPaths();
    sofa::helper::system::DataRepository.clear();
    const fs::path cwd = fs::current_path();
    // From here the scene files could be opened by their bare names. The test shows that this is
    // not enough for the driver to run them.
    fs::current_path(dir.path);
    writeScene("scenePositioning.py", "1", kAllControllers);
    const std::string message = test::thrownMessage([&] { physPosiDeform(project, targets); });
    // Restored before any expectation, so the process does not stay in a directory that is about
    // to be deleted. thrownMessage catches the exception, so this line is reached when the driver
    // throws.
    fs::current_path(cwd);
    for (const std::string& p : saved)
        sofa::helper::system::DataRepository.addLastPath(p);
    EXPECT_EQ(message, "Scene file not found: scenePrepareDeforming.py");
    // Creating the preparing scene would already have written to the log, so a missing file shows
    // that neither script ran.
    EXPECT_FALSE(fs::exists(dir / "calls.txt"));
}
