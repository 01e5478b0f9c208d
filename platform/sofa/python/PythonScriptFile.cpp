/*
 * Runs a Python file as a fresh module and hands the module to the caller as a new reference. Null
 * means failure with the Python error still set, for the caller to report. The interpreter lock
 * must be held throughout.
 */
#include "sofa/python/PythonScriptFile.h"

#include "sofa/python/PyRef.h"

#include <fstream>
#include <sstream>

namespace sofa {
namespace python {

namespace {
// Scripts import helper modules lying beside them.
void addFolderToPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    PyObject* sysPath = PySys_GetObject("path"); // borrowed
    const PyRef entry(PyUnicode_DecodeFSDefault(folder.c_str()));
    // Inserted at the front, so neighbouring modules win over others of the same name; the test
    // keeps repeated loads from adding the folder twice.
    if (sysPath && entry && !PySequence_Contains(sysPath, entry.get()))
        PyList_Insert(sysPath, 0, entry.get());
}
} // namespace

PyObject* PythonScriptFile::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        PyErr_Format(PyExc_FileNotFoundError, "cannot read %s", path.c_str());
        return nullptr;
    }
    std::ostringstream source;
    source << in.rdbuf();
    addFolderToPath(path);

    // The module is named after the file: "scenes/arm.py" becomes "arm.py" and then "arm".
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0)
        name.resize(name.size() - 3);
    const PyRef code(Py_CompileString(source.str().c_str(), path.c_str(), Py_file_input));
    if (!code)
        return nullptr;
    // PyModule_New does not enter the module in sys.modules, so loading the same file twice runs
    // it twice with separate globals.
    PyRef module(PyModule_New(name.c_str()));
    if (!module)
        return nullptr;
    PyObject* dict = PyModule_GetDict(module.get()); // borrowed
    const PyRef file(PyUnicode_DecodeFSDefault(path.c_str()));
    PyDict_SetItemString(dict, "__file__", file.get());
    PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins());
    // One dictionary serves as globals and locals, so top-level classes and functions become
    // attributes of the module.
    const PyRef result(PyEval_EvalCode(code.get(), dict, dict));
    if (!result)
        return nullptr;
    return module.release();
}

} // namespace python
} // namespace sofa
