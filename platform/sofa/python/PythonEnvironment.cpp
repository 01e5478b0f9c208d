/*
 * Starts the Python interpreter once for the process and turns a pending Python exception into
 * text for the host. After init the calling thread no longer holds the interpreter lock, so it
 * must take the lock before any Python call, takeError included.
 */
#include "sofa/python/PythonEnvironment.h"

#include "sofa/python/PyRef.h"

namespace sofa {
namespace simulation {

void PythonEnvironment::init()
{
    if (Py_IsInitialized())
        return;
    Py_InitializeEx(0); // the host keeps its own signal handling
    // Initialisation leaves this thread holding the lock; without this release other threads would
    // block when asking for it.
    PyEval_SaveThread();
}

std::string PythonEnvironment::takeError()
{
    python::PyRef type, value, traceback;
    PyErr_Fetch(type.slot(), value.slot(), traceback.slot());
    if (!type)
        return std::string();
    // A fetched value may not be an exception instance yet, which format_exception needs.
    PyErr_NormalizeException(type.slot(), value.slot(), traceback.slot());
    std::string text;
    const python::PyRef module(PyImport_ImportModule("traceback"));
    const python::PyRef lines(module ? PyObject_CallMethod(module.get(), "format_exception", "OOO", type.get(),
                                                           value ? value.get() : Py_None,
                                                           traceback ? traceback.get() : Py_None)
                                     : nullptr);
    if (lines && PyList_Check(lines.get())) {
        for (Py_ssize_t i = 0; i < PyList_Size(lines.get()); ++i)
            if (const char* s = PyUnicode_AsUTF8(PyList_GetItem(lines.get(), i)))
                text += s;
    } else if (const python::PyRef str{value ? PyObject_Str(value.get()) : nullptr}) {
        if (const char* s = PyUnicode_AsUTF8(str.get()))
            text = s;
    }
    PyErr_Clear();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // An empty result is kept for "no error was pending".
    return text.empty() ? std::string("unknown Python error") : text;
}

} // namespace simulation
} // namespace sofa
