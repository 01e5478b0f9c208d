#pragma once

#include "sofa/python/PyRef.h"

#include "sofa/core/objectmodel/BaseObject.h"

#include <string>

namespace sofa {
namespace component {
namespace controller {

/// A scene object whose behaviour is a Python class: "filename" names the script, "classname"
/// the class in it. The instance is made at `init` (or at the first call from the host) and
/// receives `onLoaded(node)`, `createGraph(node)`, `initGraph(node)`, `bwdInitGraph(node)`,
/// `onBeginAnimationStep(dt)`, `onEndAnimationStep(dt)`, `onGUIEvent(controlID, valueName, value)`,
/// `reset()` and `cleanup()`, each only when the class defines it.
class PythonScriptController : public core::objectmodel::BaseObject
{
    SOFA_CLASS(PythonScriptController, core::objectmodel::BaseObject)
public:
    PythonScriptController();
    ~PythonScriptController() override;

    void init() override;
    void bwdInit() override;
    void reset() override;
    void cleanup() override;
    void handleEvent(core::objectmodel::Event* event) override;

    /// The Python instance (borrowed), made on first use; null with an error message when the
    /// script or the class cannot be loaded. The caller holds the interpreter's lock.
    PyObject* getPythonInstance();

    Data<std::string> m_filename;
    Data<std::string> m_classname;

private:
    /// Calls a method of the instance when it has one; a Python error is reported, not thrown.
    void callScript(const char* method, python::PyRef args);
    bool loadScript();

    python::PyRef m_instance;
    bool m_loadFailed = false;
};

} // namespace controller
} // namespace component
} // namespace sofa
