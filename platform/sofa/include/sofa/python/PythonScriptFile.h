#pragma once

// Python.h must come first: it sets feature macros for the system headers.
#include <Python.h>

#include <string>

namespace sofa {
namespace python {

/// Runs Python script files as modules of their own.
class PythonScriptFile
{
public:
    /// Runs the file in a new module named after it (its folder put on the module search path)
    /// and returns the module (new reference), or null with the Python error pending.
    static PyObject* load(const std::string& path);
};

} // namespace python
} // namespace sofa
