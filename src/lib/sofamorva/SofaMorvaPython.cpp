/*
 * Offers the shared project to Python scenes as a built-in module named SofaMorva. Each function
 * reads the current project when it is called, so scripts see whichever project is set at that
 * moment. Functions that need a project run inside a wrapper that turns C++ exceptions into Python
 * errors. The interpreter must be running before the module is added.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "sofamorva/SofaMorvaPython.h"
#include "sofamorva/SofaMorva.h"

#include "korpo/HumanBodyModel.h"

#include <Eigen/Geometry>

#include <stdexcept>

namespace sofaMorva {

namespace {

// Runs f, turning a C++ exception into Python's RuntimeError.
template <class F>
PyObject* guarded(F&& f)
{
    // The interpreter's C code cannot handle a C++ exception; a null result with the error set is
    // how Python learns of a failure.
    try {
        return f();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        return nullptr;
    }
}

PyObject* vec3(const Eigen::Vector3d& v)
{
    return Py_BuildValue("[ddd]", v[0], v[1], v[2]);
}

PyObject* hasProjectPy(PyObject*, PyObject*)
{
    return PyBool_FromLong(hasProject());
}

PyObject* entityNames(PyObject*, PyObject*)
{
    return guarded([] {
        PyObject* list = PyList_New(0);
        for (const auto& e : projectModel().metadata().entities()) {
            PyObject* s = PyUnicode_FromString(e.first.c_str());
            PyList_Append(list, s);
            // PyList_Append() takes its own reference, so the local one has to be released or each
            // string would leak.
            Py_DECREF(s);
        }
        return list;
    });
}

PyObject* isBone(PyObject*, PyObject* args)
{
    const char* name = nullptr;
    // On bad arguments PyArg_ParseTuple() has already set the Python error, so returning null is
    // enough.
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    return PyBool_FromLong(morva::korpo::HumanBodyModel::isBoneName(name));
}

PyObject* joints(PyObject*, PyObject*)
{
    return guarded([] {
        const auto& model = projectModel();
        PyObject* list = PyList_New(0);
        for (const auto& [name, joint] : model.metadata().joints()) {
            // Origin and axes come from the frame on the joint's first entity; the columns of its
            // rotation matrix are the x, y and z axes.
            const Eigen::Vector3d origin = model.fem().getFrameOrigin(joint.entity1FrameId);
            const Eigen::Matrix3d axes = model.fem().getFrameOrientation(joint.entity1FrameId).toRotationMatrix();
            PyObject* o = vec3(origin);
            PyObject* x = vec3(axes.col(0));
            PyObject* y = vec3(axes.col(1));
            PyObject* z = vec3(axes.col(2));
            // The N format hands the four references over to the tuple, so they are not released
            // here; only the tuple itself is.
            PyObject* item = Py_BuildValue("(sssNNNN)", name.c_str(), joint.getEntity1().c_str(),
                                           joint.getEntity2().c_str(), o, x, y, z);
            PyList_Append(list, item);
            Py_DECREF(item);
        }
        return list;
    });
}

PyObject* parameter(PyObject*, PyObject* args)
{
    const char* module = nullptr;
    const char* key = nullptr;
    if (!PyArg_ParseTuple(args, "ss", &module, &key))
        return nullptr;
    return guarded([&] { return PyFloat_FromDouble(projectParameter(module, key)); });
}

PyMethodDef methods[] = {
    {"hasProject", hasProjectPy, METH_NOARGS, "whether a project is set"},
    {"entityNames", entityNames, METH_NOARGS, "names of the model's entities"},
    {"isBone", isBone, METH_VARARGS, "whether an entity name names a bone"},
    {"joints", joints, METH_NOARGS, "joints: (name, entity1, entity2, origin, x axis, y axis, z axis)"},
    {"parameter", parameter, METH_VARARGS, "module parameter of the project, as a float"},
    {nullptr, nullptr, 0, nullptr},
};

// The size -1 tells Python that the module keeps global state and does not support
// sub-interpreters. Python keeps using this definition and the method table, so both are static.
PyModuleDef moduleDef = {PyModuleDef_HEAD_INIT,
                         "SofaMorva",
                         "The shared project's model, for scenes",
                         -1,
                         methods,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr};

} // namespace

void addPythonModule()
{
    if (!Py_IsInitialized())
        return;
    // The calling thread may or may not hold the interpreter lock; this call works in both cases
    // and is paired with the release at the end.
    PyGILState_STATE gil = PyGILState_Ensure();
    PyObject* m = PyModule_Create(&moduleDef);
    PyObject* modules = PyImport_GetModuleDict();
    // An entry in sys.modules lets a scene import the module without a file on the path. The
    // dictionary holds its own reference, so the local one is dropped below.
    if (m && modules)
        PyDict_SetItemString(modules, "SofaMorva", m);
    Py_XDECREF(m);
    // Printing also clears the error, so it does not surface in unrelated Python code later.
    if (PyErr_Occurred())
        PyErr_Print();
    PyGILState_Release(gil);
}

} // namespace sofaMorva
