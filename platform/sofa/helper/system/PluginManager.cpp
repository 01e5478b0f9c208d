/*
 * Loads shared libraries as plugins and keeps a registry of them keyed by file path. A request by
 * name is first matched against the registry, then searched in the plugin repository, and ends in
 * the same load by path. That step opens the library, looks up its module functions, stores the
 * entry and calls its entry point. Failures go to the caller's stream if there is one, otherwise
 * to the message log.
 */
#include "sofa/helper/system/PluginManager.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/helper/logging/Messaging.h"
#include "sofa/helper/system/FileRepository.h"

#include <dlfcn.h>

#include <filesystem>
#include <ostream>

namespace sofa {
namespace helper {
namespace system {

namespace fs = std::filesystem;

namespace {
void report(std::ostream* errlog, const std::string& text)
{
    if (errlog)
        *errlog << text << std::endl;
    else
        msg_error("PluginManager") << text;
}

std::string libraryStem(const std::string& path)
{
    std::string stem = fs::path(path).filename().string();
    // rfind() from position 0 tests only for a prefix. "libFoo.so.1" gives "Foo".
    if (stem.rfind("lib", 0) == 0)
        stem = stem.substr(3);
    const std::size_t dot = stem.find(".so");
    if (dot != std::string::npos)
        stem = stem.substr(0, dot);
    return stem;
}

template <class F>
F symbol(void* handle, const char* name)
{
    return reinterpret_cast<F>(dlsym(handle, name));
}
} // namespace

PluginManager& PluginManager::getInstance()
{
    static PluginManager instance;
    return instance;
}

bool PluginManager::loadPlugin(const std::string& plugin, std::ostream* errlog)
{
    std::error_code ec;
    // Text with a slash, or naming a regular file relative to the working directory, is taken as a
    // path.
    if (plugin.find('/') != std::string::npos || fs::is_regular_file(plugin, ec))
        return loadPluginByPath(plugin, errlog);
    return loadPluginByName(plugin, errlog);
}

std::string PluginManager::findPlugin(const std::string& name) const
{
    // The platform's usual library name is tried first; the bare name comes last, for callers who
    // give the full file name.
    for (const std::string& candidate : {"lib" + name + ".so", name + ".so", name}) {
        std::string f = candidate;
        if (PluginRepository.findFile(f))
            return f;
    }
    return std::string();
}

bool PluginManager::loadPluginByName(const std::string& name, std::ostream* errlog)
{
    if (pluginIsLoaded(name))
        return true;
    const std::string path = findPlugin(name);
    if (path.empty()) {
        std::string folders;
        for (const std::string& p : PluginRepository.getPaths())
            folders += (folders.empty() ? "" : ", ") + p;
        report(errlog, "Plugin not found: " + name + " (searched in: " + folders + ")");
        return false;
    }
    return loadPluginByPath(path, errlog);
}

bool PluginManager::loadPluginByPath(const std::string& pathIn, std::ostream* errlog)
{
    std::error_code ec;
    // The resolved path is the registry key, so a library reached through several symbolic links
    // is loaded once. If resolving fails, the path is used as given.
    fs::path canonical = fs::canonical(pathIn, ec);
    const std::string path = ec ? pathIn : canonical.string();
    if (m_plugins.count(path))
        return true;
    if (!fs::is_regular_file(path, ec)) {
        report(errlog, "Plugin not found: " + pathIn);
        return false;
    }

    // Registrations made by the library's static initialisers belong to this plugin.
    const std::string previousTarget = core::ObjectFactory::getCurrentTarget();
    // dlopen() runs the static initialisers, so the target must be set before it. It is restored
    // right after, before the result is checked, so a failed load can't leave later registrations
    // under this plugin's name.
    core::ObjectFactory::setCurrentTarget(libraryStem(path));
    // RTLD_NOW makes unresolved functions fail here rather than at their first call. RTLD_GLOBAL
    // lets libraries loaded later use this one's symbols.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    core::ObjectFactory::setCurrentTarget(previousTarget);
    if (!handle) {
        const char* err = dlerror();
        report(errlog, "Plugin " + path + " could not be loaded: " + (err ? err : "unknown error"));
        return false;
    }

    Plugin p;
    p.path = path;
    p.handle = handle;
    // dlsym() gives null for a missing symbol. Only the entry point is required; without
    // getModuleName the name is taken from the file.
    p.initExternalModule = symbol<void (*)()>(handle, "initExternalModule");
    p.getModuleName = symbol<const char* (*)()>(handle, "getModuleName");
    p.getModuleDescription = symbol<const char* (*)()>(handle, "getModuleDescription");
    p.getModuleLicense = symbol<const char* (*)()>(handle, "getModuleLicense");
    p.getModuleVersion = symbol<const char* (*)()>(handle, "getModuleVersion");
    p.getModuleComponentList = symbol<const char* (*)()>(handle, "getModuleComponentList");
    if (!p.initExternalModule) {
        report(errlog, "Plugin " + path + " has no entry point initExternalModule: it is not a plugin");
        return false;
    }
    p.name = p.getModuleName ? p.getModuleName() : libraryStem(path);
    // Stored before the entry point runs, so a lookup or a repeated load of this plugin from
    // inside it finds the entry instead of loading again.
    Plugin& stored = m_plugins[path] = p;
    stored.initExternalModule();
    return true;
}

bool PluginManager::unloadPlugin(const std::string& nameOrPath)
{
    Plugin* p = getPlugin(nameOrPath);
    if (!p)
        return false;
    m_plugins.erase(p->path);
    return true;
}

bool PluginManager::pluginIsLoaded(const std::string& nameOrPath) const
{
    // The cast only lets the const query share the lookup; getPlugin() doesn't change the
    // registry.
    return const_cast<PluginManager*>(this)->getPlugin(nameOrPath) != nullptr;
}

Plugin* PluginManager::getPlugin(const std::string& nameOrPath)
{
    // Matches are tried from exact to loose: the key as given, the resolved path, then the module
    // name or file stem of each entry. A plugin stored as /p/libFoo.so is thus also found as
    // "Foo". The returned pointer refers into the registry and is invalid once that plugin is
    // unloaded.
    auto it = m_plugins.find(nameOrPath);
    if (it != m_plugins.end())
        return &it->second;
    std::error_code ec;
    const fs::path canonical = fs::canonical(nameOrPath, ec);
    if (!ec) {
        it = m_plugins.find(canonical.string());
        if (it != m_plugins.end())
            return &it->second;
    }
    for (auto& entry : m_plugins)
        if (entry.second.name == nameOrPath || libraryStem(entry.first) == nameOrPath)
            return &entry.second;
    return nullptr;
}

void PluginManager::init()
{
    for (auto& entry : m_plugins)
        if (entry.second.initExternalModule)
            entry.second.initExternalModule();
}

} // namespace system
} // namespace helper
} // namespace sofa
