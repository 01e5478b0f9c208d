// Entry points of the SofaMorva plugin. Its components register themselves when the library is
// loaded; the first initialisation also offers scenes a small Python module, "SofaMorva", with what
// they need to know of the shared project's model to build a simulation from it.
#include "sofamorva/SofaMorva.h"
#include "sofamorva/SofaMorvaPython.h"

extern "C" {

void initExternalModule()
{
    static bool first = true;
    if (!first)
        return;
    first = false;
    sofaMorva::addPythonModule();
}

const char* getModuleName()
{
    return "SofaMorva";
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
    return "This module provides components to do the link between the morva application and a sofa simulation";
}
const char* getModuleComponentList()
{
    return "MorvaMeshLoader, MorvaExporter";
}

} // extern "C"
