/*
 * Lets C++ code call a method of a scene's Python controller by name. The controller is looked up
 * in the given node, its instance is fetched and loaded if need be, the arguments are converted
 * into a tuple, and the returned value is spread over the fields of a PythonResult. Failures are
 * logged with the controller and function names and reported as false, leaving no Python error
 * pending.
 */
#include "sofa/python/PythonEnvironment.h"

#include "sofa/python/PythonScriptControllerHelper.h"

#include "sofa/helper/logging/Messaging.h"
#include "sofa/python/PyRef.h"
#include "sofa/python/PythonScriptController.h"
#include "sofa/simulation/Node.h"

namespace sofa {
namespace helper {

namespace {

// Returns a new reference; std::visit picks the overload matching the type the argument holds.
PyObject* toPython(const PythonArgument& a)
{
    struct Visitor
    {
        // A separate overload for bool makes the script receive True or False instead of a number.
        PyObject* operator()(bool v) const { return PyBool_FromLong(v); }
        PyObject* operator()(long long v) const { return PyLong_FromLongLong(v); }
        PyObject* operator()(unsigned long long v) const { return PyLong_FromUnsignedLongLong(v); }
        PyObject* operator()(double v) const { return PyFloat_FromDouble(v); }
        PyObject* operator()(const std::string& v) const
        {
            // Passing the size keeps zero bytes inside the string. The bytes are decoded as UTF-8.
            return PyUnicode_FromStringAndSize(v.data(), Py_ssize_t(v.size()));
        }
    };
    return std::visit(Visitor{}, a);
}

// Fills each field that suits the value and leaves the others as they were. A float 2.7 gives
// asBool true, asDouble 2.7 and asInt 2, since the cast drops the fraction; True counts as a
// Python integer and gives 1 and 1.0.
void fillResult(PyObject* value, PythonResult& r)
{
    const int truth = PyObject_IsTrue(value);
    r.asBool = truth > 0;
    if (truth < 0)
        PyErr_Clear();
    if (PyLong_Check(value) || PyFloat_Check(value) || PyBool_Check(value)) {
        r.asDouble = PyFloat_AsDouble(value);
        r.asInt = PyLong_Check(value) ? PyLong_AsLongLong(value) : static_cast<long long>(r.asDouble);
        if (PyErr_Occurred())
            PyErr_Clear();
    }
    if (PyUnicode_Check(value))
        r.asString = PyUnicode_AsUTF8(value);
}

std::string where(const std::string& controller, const std::string& function)
{
    return "(name: " + controller + " function: " + function + ")";
}

} // namespace

bool PythonScriptController_callFunction(simulation::Node* root, const std::string& controller,
                                         const std::string& function, const std::vector<PythonArgument>& args,
                                         PythonResult* result)
{
    // getObject searches the node's own objects without descending into children. An object of
    // that name but of another type counts as not found.
    auto* ctrl =
        root ? dynamic_cast<component::controller::PythonScriptController*>(root->getObject(controller)) : nullptr;
    if (!ctrl) {
        msg_error("SofaPython") << "Controller not found " << where(controller, function);
        return false;
    }
    // Declared before the Python references below, so they are released first, while the lock is
    // still held.
    simulation::PythonEnvironment::gil lock;
    PyObject* instance = ctrl->getPythonInstance();
    const python::PyRef fn(instance ? PyObject_GetAttrString(instance, function.c_str()) : nullptr);
    if (!fn || !PyCallable_Check(fn.get())) {
        PyErr_Clear();
        msg_error("SofaPython") << "Function not found " << where(controller, function);
        return false;
    }
    const python::PyRef tuple(PyTuple_New(Py_ssize_t(args.size())));
    for (std::size_t i = 0; tuple && i < args.size(); ++i)
        PyTuple_SET_ITEM(tuple.get(), Py_ssize_t(i), toPython(args[i])); // takes the new reference
    const python::PyRef value(tuple ? PyObject_CallObject(fn.get(), tuple.get()) : nullptr);
    if (!value) {
        msg_error("SofaPython") << "Call failed " << where(controller, function) << ":\n"
                                << simulation::PythonEnvironment::takeError();
        return false;
    }
    // The caller may pass null when the value does not matter. True means that the call went
    // through, whatever the function itself returned.
    if (result)
        fillResult(value.get(), *result);
    return true;
}

} // namespace helper
} // namespace sofa
