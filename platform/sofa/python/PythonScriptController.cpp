/*
 * Puts a Python class behind a scene object: the script is run, the class instantiated, and
 * simulation callbacks are forwarded to methods of that instance. getPythonInstance loads through
 * loadScript on first demand, normally from init, and callScript carries each callback to Python,
 * skipping methods the class does not define. The shared state is m_instance, set by loadScript
 * and released in cleanup or the destructor. The callbacks and the destructor take the interpreter
 * lock themselves, while loadScript, getPythonInstance and callScript rely on their caller holding
 * it.
 */
#include "sofa/python/PythonEnvironment.h"

#include "sofa/python/PythonScriptController.h"

#include "sofa/core/ObjectFactory.h"
#include "sofa/core/objectmodel/GUIEvent.h"
#include "sofa/helper/logging/Messaging.h"
#include "sofa/helper/system/FileRepository.h"
#include "sofa/python/PythonFactory.h"
#include "sofa/python/PythonScriptFile.h"
#include "sofa/simulation/AnimateEvents.h"

namespace sofa {
namespace component {
namespace controller {

using simulation::PythonEnvironment;

PythonScriptController::PythonScriptController()
    : m_filename(initData(&m_filename, "filename", "Python script holding the controller class")),
      m_classname(initData(&m_classname, "classname", "Python class implementing the controller"))
{
    // Node::propagate hands events only to objects with this flag set, so without it the animation
    // step and GUI callbacks would not reach the script.
    f_listening.setValue(true);
}

PythonScriptController::~PythonScriptController()
{
    if (!m_instance)
        return;
    if (!Py_IsInitialized()) {
        m_instance.release(); // the interpreter is gone, and the object with it
        return;
    }
    // Dropping the last reference can run Python code, so it is done here while the lock is held;
    // the member's own destructor runs after the lock has gone.
    PythonEnvironment::gil lock;
    m_instance = python::PyRef();
}

bool PythonScriptController::loadScript()
{
    std::string file = m_filename.getValue();
    if (!helper::system::DataRepository.findFile(file)) {
        msg_error(this) << "Script not found: " << m_filename.getValue();
        return false;
    }
    // This reference ends with the function. The script's functions hold its dictionary as their
    // globals, so the instance keeps working without the module object.
    const python::PyRef module(python::PythonScriptFile::load(file));
    if (!module) {
        msg_error(this) << "Script " << file << " could not be run:\n" << PythonEnvironment::takeError();
        return false;
    }
    const python::PyRef cls(PyObject_GetAttrString(module.get(), m_classname.getValue().c_str()));
    if (!cls) {
        PyErr_Clear();
        msg_error(this) << "Class " << m_classname.getValue() << " not found in " << file;
        return false;
    }
    // From here on m_instance is set, so the onLoaded call below finds it, and a nested
    // getPythonInstance returns it instead of loading again.
    m_instance = python::PyRef(PyObject_CallNoArgs(cls.get()));
    if (!m_instance) {
        msg_error(this) << "Class " << m_classname.getValue() << " could not be instantiated:\n"
                        << PythonEnvironment::takeError();
        return false;
    }
    // Scripts reach their scene object through it, e.g. to read its name.
    const python::PyRef self(PythonFactory::toPython(this));
    // The attribute is added after construction, so __init__ cannot use self.object yet, but
    // onLoaded can. An instance that refuses the attribute is still used, and its error is cleared
    // so that it does not surface in a later call.
    if (PyObject_SetAttrString(m_instance.get(), "object", self.get()) != 0)
        PyErr_Clear();
    const python::PyRef node(PythonFactory::toPython(getContext()));
    callScript("onLoaded", python::PyRef(PyTuple_Pack(1, node.get())));
    return true;
}

PyObject* PythonScriptController::getPythonInstance()
{
    // A failed load is remembered, so later calls return null without running the script or
    // reporting its errors again. The pointer returned is borrowed from m_instance.
    if (!m_instance && !m_loadFailed)
        m_loadFailed = !loadScript();
    return m_instance.get();
}

void PythonScriptController::callScript(const char* method, python::PyRef args)
{
    // A null args stands for a call without arguments, as reset and cleanup make it.
    if (!args)
        args = python::PyRef(PyTuple_New(0));
    if (m_instance && PyObject_HasAttrString(m_instance.get(), method)) {
        const python::PyRef fn(PyObject_GetAttrString(m_instance.get(), method));
        const python::PyRef result(fn ? PyObject_CallObject(fn.get(), args.get()) : nullptr);
        if (!result)
            msg_error(this) << method << " failed:\n" << PythonEnvironment::takeError();
    }
}

void PythonScriptController::init()
{
    Inherit1::init();
    PythonEnvironment::gil lock;
    if (!getPythonInstance())
        return;
    const python::PyRef node(PythonFactory::toPython(getContext()));
    // The script builds its part of the graph before initGraph sees it; both calls receive the
    // same wrapper of the node that holds this controller.
    callScript("createGraph", python::PyRef(PyTuple_Pack(1, node.get())));
    callScript("initGraph", python::PyRef(PyTuple_Pack(1, node.get())));
}

void PythonScriptController::bwdInit()
{
    PythonEnvironment::gil lock;
    // Tests the member instead of calling getPythonInstance, so a controller without an instance
    // is passed over and no load starts at this stage.
    if (!m_instance)
        return;
    const python::PyRef node(PythonFactory::toPython(getContext()));
    callScript("bwdInitGraph", python::PyRef(PyTuple_Pack(1, node.get())));
}

void PythonScriptController::reset()
{
    PythonEnvironment::gil lock;
    callScript("reset", python::PyRef());
}

void PythonScriptController::cleanup()
{
    PythonEnvironment::gil lock;
    callScript("cleanup", python::PyRef());
    // The instance usually holds the scene's nodes: letting it go breaks that cycle.
    m_instance = python::PyRef();
}

void PythonScriptController::handleEvent(core::objectmodel::Event* event)
{
    // Tested before the lock is taken, so events cost nothing in Python when there is no instance.
    if (!m_instance)
        return;
    PythonEnvironment::gil lock;
    // The parentheses in the format make a tuple, which the call needs for its arguments: a step
    // of 0.01 becomes (0.01,), where a plain "d" would give a bare float. Events of other kinds
    // are ignored.
    if (auto* begin = dynamic_cast<simulation::AnimateBeginEvent*>(event))
        callScript("onBeginAnimationStep", python::PyRef(Py_BuildValue("(d)", begin->getDt())));
    else if (auto* end = dynamic_cast<simulation::AnimateEndEvent*>(event))
        callScript("onEndAnimationStep", python::PyRef(Py_BuildValue("(d)", end->getDt())));
    else if (auto* gui = dynamic_cast<core::objectmodel::GUIEvent*>(event))
        callScript("onGUIEvent", python::PyRef(Py_BuildValue("(sss)", gui->getControlID().c_str(),
                                                             gui->getValueName().c_str(), gui->getValue().c_str())));
}

namespace {
// This library is also loaded as a dependency of other plugins (ProximityLink links it for its Python type):
// its component belongs to "SofaPython" whichever plugin's loading brought it in.
int registerPythonScriptController()
{
    const std::string loading = core::ObjectFactory::getCurrentTarget();
    core::ObjectFactory::setCurrentTarget("SofaPython");
    const int r = core::RegisterObject("A controller whose behaviour is a Python class").add<PythonScriptController>();
    // Puts the previous target back, so that what the loading plugin registers next is still filed
    // under its own name.
    core::ObjectFactory::setCurrentTarget(loading);
    return r;
}
} // namespace

int PythonScriptControllerClass = registerPythonScriptController();

} // namespace controller
} // namespace component
} // namespace sofa
