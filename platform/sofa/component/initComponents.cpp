/*
 * Records which of five component groups have been initialized, reporting true once all five flags
 * are set, and provides a scene object that loads plugins while its description is parsed.
 */
#include "sofa/component/initComponents.h"
#include "sofa/component/RequiredPlugin.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/helper/logging/Messaging.h"
#include "sofa/helper/system/PluginManager.h"

namespace sofa {
namespace component {

namespace {
bool s_base = false, s_common = false, s_general = false, s_advanced = false, s_misc = false;
} // namespace

void initComponentBase()
{
    s_base = true;
}
void initComponentCommon()
{
    s_common = true;
}
void initComponentGeneral()
{
    s_general = true;
}
void initComponentAdvanced()
{
    s_advanced = true;
}
void initComponentMisc()
{
    s_misc = true;
}

bool componentLibrariesInitialized()
{
    return s_base && s_common && s_general && s_advanced && s_misc;
}

namespace misc {

RequiredPlugin::RequiredPlugin()
    : pluginName(initData(&pluginName, "pluginName",
                          "plugin name (or several names if you need to load different plugins or a plugin with "
                          "several alternate names)"))
{
}

void RequiredPlugin::parse(core::objectmodel::BaseObjectDescription* arg)
{
    // The base parse comes first because loadPlugins() reads the name and pluginName.
    Inherit1::parse(arg);
    loadPlugins();
}

bool RequiredPlugin::loadPlugins()
{
    helper::vector<std::string> names = pluginName.getValue();
    // Without pluginName the object's own name is taken as the plugin to load.
    if (names.empty() && !getName().empty())
        names.push_back(getName());
    bool ok = true;
    // The load stands before && ok so that it runs for each name: if the second of three fails,
    // the third is still tried and the result is false.
    for (const std::string& n : names)
        ok = helper::system::PluginManager::getInstance().loadPlugin(n) && ok;
    return ok;
}

int RequiredPluginClass = core::RegisterObject("Load the required plugins").add<RequiredPlugin>();

} // namespace misc
} // namespace component
} // namespace sofa
