// The scripting plugin: the module "Sofa", Python scenes and Python controllers.
#include "sofa/python/PythonEnvironment.h"

#include "sofa/helper/logging/Messaging.h"
#include "sofa/python/PythonFactory.h"
#include "sofa/python/SceneLoaderPY.h"
#include "sofa/python/SofaModule.h"
#include "sofa/simulation/SceneLoaderFactory.h"

#include <memory>

extern "C" {

// Entry point of the plugin, which brings up Python, the module Sofa and the loader for Python
// scenes. The flag is cleared before the work starts, so repeated or nested calls return at once.
void initExternalModule()
{
    static bool first = true;
    if (!first)
        return;
    first = false;
    // The interpreter must exist before its lock can be taken below.
    sofa::simulation::PythonEnvironment::init();
    {
        sofa::simulation::PythonEnvironment::gil lock;
        sofa::PythonFactory::s_sofaPythonModule = sofa::python::createSofaModule();
        if (!sofa::PythonFactory::s_sofaPythonModule)
            msg_error("SofaPython") << "The module Sofa could not be made:\n"
                                    << sofa::simulation::PythonEnvironment::takeError();
    }
    // The factory searches from the latest entry back, so this loader is asked before those
    // registered earlier.
    sofa::simulation::SceneLoaderFactory::getInstance()->addEntry(std::make_unique<sofa::simulation::SceneLoaderPY>());
}

const char* getModuleName()
{
    // The same name is set as factory target when PythonScriptController registers itself.
    return "SofaPython";
}
const char* getModuleVersion()
{
    return "0.1";
}
const char* getModuleLicense()
{
    return "LGPL";
}
const char* getModuleDescription()
{
    return "Python scenes, Python controllers and the Python module Sofa";
}
const char* getModuleComponentList()
{
    return "PythonScriptController";
}
}
