/*
 * Builds the Python module "Sofa", through which scripts log messages, load plugins and use the
 * wrapper types of the scene graph. createSofaModule makes the module from the method table, adds
 * the four types, runs a short piece of Python for the controller base class, and enters the
 * result in sys.modules. Its caller must hold the interpreter lock, and gets a new reference or
 * null with the Python error set.
 */
#include "sofa/python/SofaModule.h"

#include "sofa/helper/logging/Messaging.h"
#include "sofa/helper/system/PluginManager.h"
#include "sofa/python/PyRef.h"
#include "sofa/python/PythonFactory.h"

namespace sofa {
namespace python {

namespace {

// msg_info("text") or msg_info("sender", "text").
template <helper::logging::Message::Type type>
PyObject* message(PyObject*, PyObject* args)
{
    const char *first = nullptr, *second = nullptr;
    if (!PyArg_ParseTuple(args, "s|s", &first, &second))
        return nullptr;
    // The meaning of the first argument depends on the second: msg_info("hello") logs hello from
    // SofaPython, while msg_info("arm", "hello") logs hello from arm.
    const char* sender = second ? first : "SofaPython";
    const char* text = second ? second : first;
    helper::logging::MessageStream(type, helper::logging::emitterOf(sender)) << text;
    Py_RETURN_NONE;
}

PyObject* loadPlugin(PyObject*, PyObject* args)
{
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    // A plugin that does not load gives False and raises nothing, so the script has to check the
    // result.
    return PyBool_FromLong(helper::system::PluginManager::getInstance().loadPlugin(name));
}

PyMethodDef s_methods[] = {
    {"msg_info", message<helper::logging::Message::Info>, METH_VARARGS, "information message"},
    {"msg_warning", message<helper::logging::Message::Warning>, METH_VARARGS, "warning message"},
    {"msg_error", message<helper::logging::Message::Error>, METH_VARARGS, "error message"},
    {"loadPlugin", loadPlugin, METH_VARARGS, "loads a plugin by name; True when loaded"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef s_module = {
    PyModuleDef_HEAD_INIT, "Sofa", "Scene scripting", -1, s_methods, nullptr, nullptr, nullptr, nullptr};

// Controllers may derive from it; every callback is optional.
const char* s_pythonPart = R"(
class PythonScriptController(object):
    """Base of the classes named by PythonScriptController objects of a scene."""
    pass
)";

// The type must be made ready before scripts can reach it. PyModule_AddObjectRef takes its own
// reference, so the static type object keeps its count.
bool addType(PyObject* module, const char* name, PyTypeObject* type)
{
    return PyType_Ready(type) == 0 && PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) == 0;
}

} // namespace

PyObject* createSofaModule()
{
    PyRef module(PyModule_Create(&s_module));
    if (!module)
        return nullptr;
    // The chain stops at the first type that fails, which leaves that error pending for the
    // caller.
    const bool ok = addType(module.get(), "Data", &Data_PyTypeObject) &&
                    addType(module.get(), "Base", &Base_PyTypeObject) &&
                    addType(module.get(), "BaseObject", &BaseObject_PyTypeObject) &&
                    addType(module.get(), "Node", &Node_PyTypeObject);
    PyObject* dict = PyModule_GetDict(module.get()); // borrowed
    // Run inside the module's own dictionary, so the class it defines becomes
    // Sofa.PythonScriptController.
    const PyRef result(ok ? PyRun_String(s_pythonPart, Py_file_input, dict, dict) : nullptr);
    // With this entry "import Sofa" finds the module without searching for a file.
    if (!result || PyDict_SetItemString(PyImport_GetModuleDict(), "Sofa", module.get()) < 0)
        return nullptr;
    return module.release();
}

} // namespace python
} // namespace sofa
