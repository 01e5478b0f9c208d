// Plugins loaded by name from the plugin repository; file repositories; the installation prefix.
#include "sofa/core/ObjectFactory.h"
#include "sofa/helper/Utils.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"
#include "sofa/helper/system/FileRepository.h"
#include "sofa/helper/system/PluginManager.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace sofa;
using helper::system::FileRepository;
using helper::system::PluginManager;
namespace fs = std::filesystem;

TEST(SofaPlugin, PrefixIsTheFolderAboveTheLibraries)
{
    // Tests run from bin/ of the build tree, whose lib/ holds the framework library.
    const fs::path prefix = helper::Utils::getSofaPathPrefix();
    EXPECT_TRUE(fs::exists(prefix / "lib" / "libsofa_core.so")) << prefix;
    // The library folder is the last path, so folders put in front of it are searched first.
    EXPECT_EQ(helper::system::PluginRepository.getPaths().back(), (prefix / "lib").string());
}

TEST(SofaPlugin, LoadsByNameAndReadsEntryPoints)
{
    // The manager is one shared instance, so a plugin loaded here stays loaded for later tests in
    // the same process.
    auto& pm = PluginManager::getInstance();
    ASSERT_TRUE(pm.loadPlugin("SofaTestPlugin"));
    ASSERT_TRUE(pm.pluginIsLoaded("SofaTestPlugin"));
    helper::system::Plugin* p = pm.getPlugin("SofaTestPlugin");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->moduleName(), "SofaTestPlugin");
    EXPECT_EQ(p->moduleVersion(), "1.2");
    EXPECT_EQ(p->moduleLicense(), "test");
    EXPECT_EQ(p->moduleDescription(), "Plugin used by the tests");
    EXPECT_EQ(p->moduleComponentList(), "PluginWidget");

    // Finds the counter by symbol name in the plugin's own handle, so the test needs no link to
    // the plugin.
    auto initCount = reinterpret_cast<int (*)()>(dlsym(p->handle, "testPluginInitCount"));
    ASSERT_NE(initCount, nullptr);
    // The exact count assumes that nothing earlier in this process has initialised the plugin.
    EXPECT_EQ(initCount(), 1);                    // loading initialises once
    EXPECT_TRUE(pm.loadPlugin("SofaTestPlugin")); // already loaded: nothing happens
    EXPECT_EQ(initCount(), 1);
    pm.init();
    // Unlike a repeated loadPlugin, init runs the plugin's initialisation again, so that entry
    // point has to bear several calls.
    EXPECT_EQ(initCount(), 2);

    // The factory records which library registered a class, so the plugin's classes can be listed
    // by its name.
    EXPECT_EQ(core::ObjectFactory::getInstance()->getClassNamesOfTarget("SofaTestPlugin"),
              std::vector<std::string>{"PluginWidget"});
    core::objectmodel::BaseObjectDescription desc("w", "PluginWidget");
    desc.setAttribute("size", "5");
    auto w = core::ObjectFactory::CreateObject(nullptr, &desc);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->findData("size")->getValueString(), "5");
}

TEST(SofaPlugin, MissingOrInvalidPluginsFailWithAMessage)
{
    helper::logging::RecordingMessageHandler rec;
    auto& pm = PluginManager::getInstance();
    EXPECT_FALSE(pm.loadPlugin("NoSuchPlugin"));
    // Exactly one error is expected: a failed lookup must not be reported twice.
    EXPECT_EQ(rec.count(helper::logging::Message::Error, "Plugin not found: NoSuchPlugin"), 1u);

    std::ostringstream err;
    // A full path to an existing file gets past the lookup, so the failure comes from the loading
    // step and has a different message.
    const fs::path junk = fs::temp_directory_path() / "libjunkplugin.so";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // plugin manager opens the file.
    std::ofstream(junk) << "not a library";
    EXPECT_FALSE(pm.loadPlugin(junk.string(), &err));
    EXPECT_NE(err.str().find("could not be loaded"), std::string::npos);
    fs::remove(junk);
}

TEST(SofaPlugin, RepositoryOrderAndLookup)
{
    // The process id keeps test runs that share the temporary folder apart.
    const fs::path dir = fs::temp_directory_path() / ("sofa-repo-" + std::to_string(::getpid()));
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    // Both folders hold the same file name, so the path found shows which folder was searched
    // first.
    std::ofstream(dir / "a" / "scene.scn") << "a";
    std::ofstream(dir / "b" / "scene.scn") << "b";

    FileRepository repo;
    repo.addFirstPath((dir / "a").string());
    repo.addFirstPath((dir / "b").string());
    // The order goes from a, to b a, to a b; adding a known path again leaves no duplicate.
    repo.addFirstPath((dir / "a").string()); // moves to the front
    EXPECT_EQ(repo.getPaths(), (std::vector<std::string>{(dir / "a").string(), (dir / "b").string()}));

    std::string f = "scene.scn";
    // On success the argument is replaced by the full path.
    EXPECT_TRUE(repo.findFile(f));
    EXPECT_EQ(f, (dir / "a" / "scene.scn").string());

    std::string missing = "other.scn";
    std::ostringstream err;
    EXPECT_FALSE(repo.findFile(missing, "", &err));
    // On failure the argument keeps its text, and the message goes to the given stream.
    EXPECT_EQ(missing, "other.scn");
    EXPECT_NE(err.str().find("other.scn NOT FOUND"), std::string::npos);

    std::string based = "scene.scn";
    // The base folder is searched before the repository's own paths, so b wins although a is in
    // front.
    EXPECT_TRUE(repo.findFile(based, (dir / "b").string()));
    EXPECT_EQ(based, (dir / "b" / "scene.scn").string());
    fs::remove_all(dir);
}
