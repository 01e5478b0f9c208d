#pragma once

#include <iosfwd>
#include <map>
#include <string>

namespace sofa {
namespace helper {
namespace system {

/// A loaded plugin library and its entry points (C functions exported under their plain names).
class Plugin
{
public:
    std::string path;
    std::string name; ///< `getModuleName()`, or the library's name without "lib" and suffix
    void* handle = nullptr;

    void (*initExternalModule)() = nullptr;
    const char* (*getModuleName)() = nullptr;
    const char* (*getModuleDescription)() = nullptr;
    const char* (*getModuleLicense)() = nullptr;
    const char* (*getModuleVersion)() = nullptr;
    const char* (*getModuleComponentList)() = nullptr;

    std::string moduleName() const { return getModuleName ? getModuleName() : name; }
    std::string moduleDescription() const { return getModuleDescription ? getModuleDescription() : ""; }
    std::string moduleLicense() const { return getModuleLicense ? getModuleLicense() : ""; }
    std::string moduleVersion() const { return getModuleVersion ? getModuleVersion() : ""; }
    std::string moduleComponentList() const { return getModuleComponentList ? getModuleComponentList() : ""; }
};

/// Loads plugins by name from the plugin repository, or by path. A plugin must export
/// `initExternalModule`; the other entry points are optional. Loading calls
/// `initExternalModule` once; `init` calls it again for every loaded plugin (plugins guard
/// their own one-time work). Libraries are never closed: their registrations stay valid.
class PluginManager
{
public:
    static PluginManager& getInstance();

    /// Loads a plugin given by path or by name; true when it is loaded (now or before). Failures
    /// are written to `errlog` when given, else sent as error messages.
    bool loadPlugin(const std::string& pluginNameOrPath, std::ostream* errlog = nullptr);
    bool loadPluginByPath(const std::string& path, std::ostream* errlog = nullptr);
    bool loadPluginByName(const std::string& name, std::ostream* errlog = nullptr);
    /// Path of the plugin library of that name in the plugin repository, or "".
    std::string findPlugin(const std::string& name) const;
    /// Forgets a plugin (its library stays in memory).
    bool unloadPlugin(const std::string& nameOrPath);
    bool pluginIsLoaded(const std::string& nameOrPath) const;
    /// Loaded plugin by path or name, or null.
    Plugin* getPlugin(const std::string& nameOrPath);
    /// Loaded plugins by path.
    const std::map<std::string, Plugin>& getPluginMap() const { return m_plugins; }
    void init();

private:
    PluginManager() = default;
    std::map<std::string, Plugin> m_plugins;
};

} // namespace system
} // namespace helper
} // namespace sofa
