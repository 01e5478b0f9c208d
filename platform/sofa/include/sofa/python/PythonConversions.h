#pragma once

// Python.h must come first: it sets feature macros for the system headers.
#include <Python.h>

#include <string>

namespace sofa {
namespace core {
namespace objectmodel {
class BaseData;
}
} // namespace core
namespace python {

/// The value of a Data as a Python object (new reference): numbers, strings, and nested lists for
/// vectors; the text form for types without a Python form.
PyObject* dataValueToPython(core::objectmodel::BaseData* data);
/// Sets a Data from a Python value through its text form (so "@path" strings make links).
/// False, with a Python error set, when the value has no text form.
bool setDataFromPython(core::objectmodel::BaseData* data, PyObject* value);
/// Text form of a Python value as Data read it: numbers, strings, bools as 1/0, and the
/// elements of (nested) sequences separated by spaces. False with a Python error otherwise.
bool pythonToText(PyObject* value, std::string& text);

} // namespace python
} // namespace sofa
