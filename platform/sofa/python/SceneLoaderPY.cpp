#include "sofa/python/PythonEnvironment.h"

#include "sofa/python/SceneLoaderPY.h"

#include "sofa/helper/logging/Messaging.h"
#include "sofa/python/PythonFactory.h"
#include "sofa/python/PythonScriptFile.h"

namespace sofa {
namespace simulation {

Node::SPtr SceneLoaderPY::load(const std::string& filename)
{
    PythonEnvironment::gil lock;
    PyObject* module = python::PythonScriptFile::load(filename);
    if (!module) {
        msg_error("SceneLoaderPY") << "Scene " << filename << " could not be run:\n" << PythonEnvironment::takeError();
        return nullptr;
    }
    PyObject* createScene = PyObject_GetAttrString(module, "createScene");
    Py_DECREF(module);
    if (!createScene || !PyCallable_Check(createScene)) {
        PyErr_Clear();
        Py_XDECREF(createScene);
        msg_error("SceneLoaderPY") << "Scene " << filename << " has no createScene function";
        return nullptr;
    }
    Node::SPtr root = Node::create("root");
    PyObject* rootObject = PythonFactory::toPython(root.get());
    PyObject* result = PyObject_CallFunctionObjArgs(createScene, rootObject, nullptr);
    Py_DECREF(rootObject);
    Py_DECREF(createScene);
    if (!result) {
        msg_error("SceneLoaderPY") << "createScene of " << filename << " failed:\n" << PythonEnvironment::takeError();
        root->cleanup();
        root->clear();
        return nullptr;
    }
    Py_DECREF(result);
    return root;
}

} // namespace simulation
} // namespace sofa
