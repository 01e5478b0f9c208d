/*
 * Loads a scene written in Python: the script is run, its createScene function is looked up and
 * called with a new root node, and the root is returned with whatever the function added to it.
 * Any failure is logged and gives null. Initialising the graph is left to the caller.
 */
#include "sofa/python/PythonEnvironment.h"

#include "sofa/python/SceneLoaderPY.h"

#include "sofa/helper/logging/Messaging.h"
#include "sofa/python/PyRef.h"
#include "sofa/python/PythonFactory.h"
#include "sofa/python/PythonScriptFile.h"

namespace sofa {
namespace simulation {

namespace {
// The scene's createScene function, or null with the error reported.
python::PyRef sceneFunction(const std::string& filename)
{
    const python::PyRef module(python::PythonScriptFile::load(filename));
    if (!module) {
        msg_error("SceneLoaderPY") << "Scene " << filename << " could not be run:\n" << PythonEnvironment::takeError();
        return python::PyRef();
    }
    // The function holds the script's globals, so it stays usable after the module reference ends
    // with this helper.
    python::PyRef createScene(PyObject_GetAttrString(module.get(), "createScene"));
    if (!createScene || !PyCallable_Check(createScene.get())) {
        PyErr_Clear();
        msg_error("SceneLoaderPY") << "Scene " << filename << " has no createScene function";
        return python::PyRef();
    }
    return createScene;
}
} // namespace

Node::SPtr SceneLoaderPY::load(const std::string& filename)
{
    // Taken first, so the references declared below are released before the lock.
    PythonEnvironment::gil lock;
    python::PyRef createScene = sceneFunction(filename);
    if (!createScene)
        return nullptr;
    Node::SPtr root = Node::create("root");
    python::PyRef result;
    {
        const python::PyRef rootObject(PythonFactory::toPython(root.get()));
        result = python::PyRef(PyObject_CallFunctionObjArgs(createScene.get(), rootObject.get(), nullptr));
    }
    createScene = python::PyRef(); // the scene's module goes with it, before the graph is cleaned up
    // Only a raised error counts as failure; what createScene returns is not looked at. The error
    // is taken before the cleanup, because cleaning up controllers already in the graph may run
    // Python again.
    if (!result) {
        msg_error("SceneLoaderPY") << "createScene of " << filename << " failed:\n" << PythonEnvironment::takeError();
        root->cleanup();
        root->clear();
        return nullptr;
    }
    return root;
}

} // namespace simulation
} // namespace sofa
