#include "sofa/python/PythonEnvironment.h"

namespace sofa {
namespace simulation {

void PythonEnvironment::init()
{
    if (Py_IsInitialized()) return;
    Py_InitializeEx(0); // the host keeps its own signal handling
    PyEval_SaveThread();
}

std::string PythonEnvironment::takeError()
{
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return std::string();
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text;
    PyObject* module = PyImport_ImportModule("traceback");
    PyObject* lines = module ? PyObject_CallMethod(module, "format_exception", "OOO", type, value ? value : Py_None,
                                                   traceback ? traceback : Py_None)
                             : nullptr;
    if (lines && PyList_Check(lines)) {
        for (Py_ssize_t i = 0; i < PyList_Size(lines); ++i)
            if (const char* s = PyUnicode_AsUTF8(PyList_GetItem(lines, i))) text += s;
    } else if (PyObject* str = value ? PyObject_Str(value) : nullptr) {
        if (const char* s = PyUnicode_AsUTF8(str)) text = s;
        Py_DECREF(str);
    }
    PyErr_Clear();
    Py_XDECREF(lines);
    Py_XDECREF(module);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.empty() ? std::string("unknown Python error") : text;
}

} // namespace simulation
} // namespace sofa
