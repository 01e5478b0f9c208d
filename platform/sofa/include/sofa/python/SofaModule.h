#pragma once

// Python.h must come first: it sets feature macros for the system headers.
#include <Python.h>

namespace sofa {
namespace python {

/// Builds the module "Sofa" (types, messages, plugin loading, the controller base class) and
/// puts it in sys.modules. Returns it (new reference), or null with the Python error pending.
PyObject* createSofaModule();

} // namespace python
} // namespace sofa
