// The scripting plugin: Python scenes, the module "Sofa", controllers and calls into them.
#include "sofa/python/PythonEnvironment.h"

#include "sofa/component/container/MechanicalObject.h"
#include "sofa/core/objectmodel/GUIEvent.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"
#include "sofa/helper/system/PluginManager.h"
#include "sofa/python/PyRef.h"
#include "sofa/python/PythonFactory.h"
#include "sofa/python/PythonScriptControllerHelper.h"
#include "sofa/simulation/Simulation.h"
#include "sofa/simulation/graph/DAGSimulation.h"
#include "sofa/simulation/graph/init.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace sofa;
using helper::logging::Message;
using helper::logging::RecordingMessageHandler;
namespace fs = std::filesystem;

namespace {

// Fixture for the scene tests. The simulation and the plugin are set up once for the suite, while
// each test gets an empty folder for its script and has its loaded scene released at the end.
class PythonScene : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        simulation::graph::init();
        // Reuses a simulation that is already set, so scenes from other suites in the process keep
        // theirs.
        if (!simulation::getSimulation())
            simulation::setSimulation(new simulation::graph::DAGSimulation());
        ASSERT_TRUE(helper::system::PluginManager::getInstance().loadPlugin("SofaPython"));
    }

    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("sofapython-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The scene is unloaded before its script folder is deleted. The root is null when no
        // scene was loaded or the last load failed.
        if (m_root)
            simulation::getSimulation()->unload(m_root);
        fs::remove_all(m_dir);
    }

    // Gives back the full path. The temporary stream has closed by then, so the file is complete
    // when the loader reads it.
    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path p = m_dir / name;
        std::ofstream(p) << text;
        return p.string();
    }
    // Keeps the root in m_root so that TearDown can unload it. Repeated calls within a test
    // overwrite the same script and replace the stored root.
    simulation::Node::SPtr loadScene(const std::string& text)
    {
        m_root = simulation::getSimulation()->load(write("scene.py", text));
        return m_root;
    }
    // Runs Python code in the module "Sofa"'s interpreter and gives back one value as text.
    static std::string evalText(const std::string& expression, PyObject* globals)
    {
        // Declared first so that it is destroyed last: the Python references below must be
        // released while the lock is still held.
        simulation::PythonEnvironment::gil lock;
        // Py_eval_input accepts a single expression, not statements. The same dictionary serves as
        // globals and locals.
        const python::PyRef v(PyRun_String(expression.c_str(), Py_eval_input, globals, globals));
        // A null result means a Python exception. It is turned into text, so tests can compare
        // errors like ordinary values.
        if (!v)
            return "error: " + simulation::PythonEnvironment::takeError();
        const python::PyRef s(PyObject_Str(v.get()));
        // The character buffer belongs to s; it is copied into the returned string before s is
        // released.
        return PyUnicode_AsUTF8(s.get());
    }

    fs::path m_dir;
    simulation::Node::SPtr m_root;
};

// Scene shared by most tests. Passing __file__ makes the controller take its class from the same
// script. The controller clears the root's animate flag at the end of the third step, and the
// position of "copy" is linked to that of "dofs".
const char* kControllerScene = R"(
import Sofa

class Counter(Sofa.PythonScriptController):
    def onLoaded(self, node):
        self.node = node
        self.steps = 0
        self.events = []
    def initGraph(self, node):
        self.initialised = True
    def onBeginAnimationStep(self, dt):
        self.steps += 1
    def onEndAnimationStep(self, dt):
        if self.steps >= 3:
            self.node.getRoot().animate = False
    def onGUIEvent(self, control, name, value):
        self.events.append(name)
    def getSteps(self):
        return self.steps
    def accept(self, name, dof, value):
        return name == "knee" and dof == 2 and value > 0.5
    def lastEvent(self):
        return self.events[-1] if self.events else ""
    def half(self, x):
        return x / 2.0

def createScene(root):
    root.dt = 0.5
    root.createObject("PythonScriptController", name="ctrl", filename=__file__, classname="Counter")
    child = root.createChild("body")
    dofs = child.createObject("MechanicalObject", name="dofs", position=[[0, 0, 0], [1, 2, 3]])
    copy = child.createObject("MechanicalObject", name="copy", position=dofs.findData("position").getLinkPath())
    return root
)";

} // namespace

TEST_F(PythonScene, BuildsTheGraphWithDataAndLinks)
{
    auto root = loadScene(kControllerScene);
    ASSERT_TRUE(root);
    EXPECT_DOUBLE_EQ(root->getDt(), 0.5);
    simulation::Node* body = root->getChild("body");
    ASSERT_NE(body, nullptr);
    auto* copy =
        dynamic_cast<component::container::MechanicalObject<defaulttype::Vec3dTypes>*>(body->getObject("copy"));
    ASSERT_NE(copy, nullptr);
    // The two points reach "copy" through the link, since the script gives it no coordinates of
    // its own.
    ASSERT_EQ(copy->x.getValue().size(), 2u);
    EXPECT_EQ(copy->x.getValue()[1], defaulttype::Vec3d(1, 2, 3));
    // Asked on a linked Data, the path names the Data it follows, not the one in "copy".
    EXPECT_EQ(copy->x.getLinkPath(), "@/body/dofs.position");
}

TEST_F(PythonScene, AnimatesUntilTheControllerClearsTheFlag)
{
    auto root = loadScene(kControllerScene);
    ASSERT_TRUE(root);
    auto* sim = simulation::getSimulation();
    sim->init(root.get());
    root->animate_.setValue(true);
    int steps = 0;
    // The limit of 100 ends the loop, and fails the test, should the controller not clear the
    // flag.
    while (root->animate_.getValue() && steps < 100) {
        // A step of 0 stands for the root's own dt, so three steps of 0.5 bring the time to 1.5.
        sim->animate(root.get(), 0.0);
        ++steps;
    }
    EXPECT_EQ(steps, 3);
    EXPECT_DOUBLE_EQ(root->getTime(), 1.5); // the root's own step
    // The Python integer is converted to the type of the result variable.
    unsigned count = 0;
    EXPECT_TRUE(helper::PythonScriptController_call(&count, root.get(), "ctrl", "getSteps"));
    EXPECT_EQ(count, 3u);

    // The middle argument is the name that onGUIEvent stores in its list, which lastEvent returns
    // below.
    core::objectmodel::GUIEvent event("", "exportFullModel", "");
    root->propagateEvent(core::ExecParams::defaultInstance(), &event);
    std::string last;
    helper::PythonScriptController_call(&last, root.get(), "ctrl", "lastEvent");
    EXPECT_EQ(last, "exportFullModel");
}

TEST_F(PythonScene, ControllerCallsConvertArgumentsAndResults)
{
    auto root = loadScene(kControllerScene);
    ASSERT_TRUE(root);
    simulation::getSimulation()->init(root.get());
    RecordingMessageHandler recorder;

    struct Case
    {
        const char* controller;
        const char* function;
        bool called;
        bool result;
        const char* error;
    };
    // "body" is an existing node but no controller, so it gives the same error as a name that does
    // not exist.
    const Case cases[] = {
        {"ctrl", "accept", true, true, nullptr},
        {"missing", "accept", false, false, "Controller not found (name: missing function: accept)"},
        {"ctrl", "missing", false, false, "Function not found (name: ctrl function: missing)"},
        {"body", "accept", false, false, "Controller not found (name: body function: accept)"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the counts below cover this call alone.
        recorder.clear();
        // Starts as false, so the first row passes only if the call writes true, and the failing
        // rows show that nothing was written.
        bool result = false;
        // The three values must arrive as a string, an integer and a float for accept to return
        // True: "knee", 2, and 0.75 > 0.5.
        EXPECT_EQ(helper::PythonScriptController_call(&result, root.get(), c.controller, c.function, "knee", 2u, 0.75),
                  c.called)
            << c.controller << "." << c.function;
        EXPECT_EQ(result, c.result);
        if (c.error)
            EXPECT_EQ(recorder.count(Message::Error, c.error), 1u) << c.error;
        else
            EXPECT_EQ(recorder.count(Message::Error), 0u);
    }
    // Starts as true, so the False that accept returns for dof 1 has to be written.
    bool refused = true;
    helper::PythonScriptController_call(&refused, root.get(), "ctrl", "accept", "knee", 1u, 0.75);
    EXPECT_FALSE(refused);
    double half = 0;
    helper::PythonScriptController_call(&half, root.get(), "ctrl", "half", 3.0);
    EXPECT_DOUBLE_EQ(half, 1.5);

    // A Python exception is reported and leaves the result alone.
    recorder.clear();
    bool untouched = true;
    // accept needs three arguments and gets one, so Python raises an exception before its body
    // runs.
    EXPECT_FALSE(helper::PythonScriptController_call(&untouched, root.get(), "ctrl", "accept", "knee"));
    EXPECT_TRUE(untouched);
    EXPECT_EQ(recorder.count(Message::Error, "Call failed (name: ctrl function: accept)"), 1u);
}

TEST_F(PythonScene, BrokenScenesLoadNothingAndSayWhy)
{
    RecordingMessageHandler recorder;
    struct Case
    {
        const char* text;
        const char* error;
    };
    // The rows fail at different stages: an exception inside createScene, a script without that
    // function, and a syntax error from the missing colon.
    const Case cases[] = {
        {"def createScene(root):\n    root.createObject('NoSuchClass')\n", "createScene of"},
        {"x = 1\n", "has no createScene function"},
        {"def createScene(root)\n", "could not be run"},
    };
    for (const Case& c : cases) {
        recorder.clear();
        EXPECT_FALSE(loadScene(c.text)) << c.text;
        // At least one match is enough, so further messages about the same failure do not matter.
        EXPECT_GE(recorder.count(Message::Error, c.error), 1u) << c.text;
    }
}

TEST_F(PythonScene, DataObjectsReadWriteAndUseBoundTypes)
{
    auto root = loadScene(kControllerScene);
    ASSERT_TRUE(root);
    // Held for the whole test because the test calls Python directly. evalText takes the lock
    // again inside, so the lock has to nest. Being declared before the references, it is released
    // after them.
    simulation::PythonEnvironment::gil lock;
    const python::PyRef globalsRef(PyDict_New());
    PyObject* globals = globalsRef.get();
    // A fresh dictionary has no builtins, and the expressions below use type().
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    // PyDict_SetItemString takes its own reference, so the temporary PyRef can drop its own at the
    // end of the statement.
    PyDict_SetItemString(globals, "root", python::PyRef(PythonFactory::toPython(root.get())).get());
    PyDict_SetItemString(globals, "Sofa", python::PyRef(PyImport_ImportModule("Sofa")).get());

    // A Data is readable as an attribute of its object, and its points come back as nested lists
    // of floats.
    EXPECT_EQ(evalText("root.getChild('body').getObject('dofs').position", globals),
              "[[0.0, 0.0, 0.0], [1.0, 2.0, 3.0]]");
    EXPECT_EQ(evalText("root.findData('animate').value", globals), "False");
    EXPECT_EQ(evalText("type(root.findData('dt')).__name__", globals), "Data");
    // A missing child gives None instead of an exception.
    EXPECT_EQ(evalText("root.getChild('nobody')", globals), "None");
    EXPECT_EQ(evalText("root.getObject('ctrl').getClassName()", globals), "PythonScriptController");
    // A Data object created from Python has no Data behind it, so reading its value raises an
    // error, which evalText returns as text.
    EXPECT_NE(evalText("Sofa.Data().value", globals).find("wraps no Data"), std::string::npos);

    // A Data type bound to a Python subtype is handed out as that subtype.
    static PyTypeObject boundType = [] {
        PyTypeObject t{};
        // The zeroed structure has a reference count of 0. A static type object needs a count of 1
        // so that Python does not try to free it.
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
        t.tp_name = "Sofa.DoubleData";
        // Same size as the base object: the subtype adds no fields, so PyData can be used for
        // both.
        t.tp_basicsize = sizeof(PyData);
        t.tp_flags = Py_TPFLAGS_DEFAULT;
        // The subtype inherits the value attribute from the base type, which the last check reads.
        t.tp_base = &Data_PyTypeObject;
        return t;
    }();
    // Fills in the inherited slots, so it has to succeed before any object of this type is made.
    ASSERT_EQ(PyType_Ready(&boundType), 0);
    // From here on a Data holding a double is wrapped in the subtype. The same expression gave
    // "Data" above, because dt had no binding yet.
    PythonFactory::s_boundData.push_back(PythonBoundType::of<double>(&boundType));
    EXPECT_EQ(evalText("type(root.findData('dt')).__name__", globals), "DoubleData");
    EXPECT_EQ(evalText("root.findData('dt').value", globals), "0.5");
    // The list of bindings is shared, so the entry is removed to leave later tests with the plain
    // type.
    PythonFactory::s_boundData.pop_back();
}
