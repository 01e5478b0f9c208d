// A minimal plugin: entry points, one registered component, and a count of initialisations.
#include "sofa/core/ObjectFactory.h"
#include "sofa/core/objectmodel/BaseObject.h"

namespace sofatest {

class PluginWidget : public sofa::core::objectmodel::BaseObject
{
    SOFA_CLASS(PluginWidget, sofa::core::objectmodel::BaseObject)
public:
    // initData ties the member to its default of 3 and to the name "size", under which scenes can
    // set it.
    PluginWidget() : size(initData(&size, 3, "size", "widget size")) {}
    sofa::Data<int> size;
};

// Registration happens as a side effect of initialising this variable when the library is loaded,
// before initExternalModule can be called.
int PluginWidgetClass = sofa::core::RegisterObject("A widget from a plugin").add<PluginWidget>();

int s_initCount = 0;

} // namespace sofatest

extern "C" {
// C linkage keeps the plain function name, so a loader can look it up by that name. Repeated calls
// are counted, not suppressed.
void initExternalModule()
{
    ++sofatest::s_initCount;
}
const char* getModuleName()
{
    return "SofaTestPlugin";
}
const char* getModuleVersion()
{
    return "1.2";
}
const char* getModuleLicense()
{
    return "test";
}
const char* getModuleDescription()
{
    return "Plugin used by the tests";
}
const char* getModuleComponentList()
{
    return "PluginWidget";
}
int testPluginInitCount()
{
    return sofatest::s_initCount;
}
}
