/*
 * Checks how the core library derives its temporary folder for the running process and its
 * install-relative paths. The fixture points TMPDIR at a new folder, so a test starts with no
 * process folder and can compare results with a path built from the process id. The tests request
 * paths with and without creation, then inspect the file system to see what was made, kept or
 * refused. The install path test uses no fixture, but it needs the QCoreApplication that main
 * constructs before running the tests.
 */
#include "core/Paths.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Points the system temporary directory at a fresh folder for each test.
class TempDirectory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/morva-paths-test-XXXXXX";
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        // An unset and an empty TMPDIR are both stored as an empty string, and TearDown unsets the
        // variable for either.
        m_previous = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", m_root.c_str(), 1);
        m_processFolder = m_root / ("morva-" + std::to_string(::getpid()));
    }
    void TearDown() override
    {
        if (m_previous.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_previous.c_str(), 1);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // Uses lstat, so a symbolic link is described itself and not its target. The mask keeps the
    // set-id and sticky bits along with the permissions, so a comparison with 0700 also fails if
    // one of those is set.
    static unsigned mode(const fs::path& path)
    {
        struct stat info;
        ::lstat(path.c_str(), &info);
        return info.st_mode & 07777;
    }

    fs::path m_root;
    // The expected path, built here without the code under test; SetUp does not create the folder.
    fs::path m_processFolder;
    std::string m_previous;
};

} // namespace

TEST_F(TempDirectory, ProcessFolderLifeCycle)
{
    EXPECT_EQ(morva::tempDirectoryPath("", false), m_processFolder.string());
    EXPECT_FALSE(fs::exists(m_processFolder));

    EXPECT_EQ(morva::tempDirectoryPath("", true), m_processFolder.string());
    ASSERT_TRUE(fs::is_directory(m_processFolder));
    EXPECT_EQ(mode(m_processFolder), 0700u);

    // Asking for creation again must accept the existing folder and leave its content alone.
    std::ofstream(m_processFolder / "kept.txt") << "x";
    EXPECT_EQ(morva::tempDirectoryPath("", true), m_processFolder.string());
    EXPECT_TRUE(fs::exists(m_processFolder / "kept.txt"));
}

TEST_F(TempDirectory, ModuleFolderCreatesProcessFolderFirst)
{
    // Neither level exists yet, so this one call has to make the process folder, with its private
    // mode, and the module folder inside it.
    const std::string module = morva::tempDirectoryPath("consoleReturns", true);
    EXPECT_EQ(module, (m_processFolder / "consoleReturns").string());
    EXPECT_TRUE(fs::is_directory(module));
    EXPECT_EQ(mode(m_processFolder), 0700u);

    const std::string nested = morva::tempDirectoryPath("kriging/targets", true);
    EXPECT_EQ(nested, (m_processFolder / "kriging" / "targets").string());
    EXPECT_TRUE(fs::is_directory(nested));

    EXPECT_EQ(morva::tempDirectoryPath("later", false), (m_processFolder / "later").string());
    EXPECT_FALSE(fs::exists(m_processFolder / "later"));
}

TEST_F(TempDirectory, ModuleNamesMustStayInside)
{
    // "a/../../b" would resolve to "b" directly under m_root, which is why that path is checked
    // below. "a/.." resolves to the process folder itself and is refused as well.
    for (const char* module : {"..", "../elsewhere", "a/../../b", "/etc", "a/.."}) {
        EXPECT_THROW(morva::tempDirectoryPath(module, true), std::runtime_error) << module;
        EXPECT_THROW(morva::tempDirectoryPath(module, false), std::runtime_error) << module;
    }
    EXPECT_FALSE(fs::exists(m_root / "elsewhere"));
    EXPECT_FALSE(fs::exists(m_root / "b"));
}

TEST_F(TempDirectory, RefusesPlantedProcessFolder)
{
    // A symbolic link to a folder someone else controls.
    fs::create_directory(m_root / "target");
    fs::create_directory_symlink(m_root / "target", m_processFolder);
    EXPECT_THROW(morva::tempDirectoryPath("consoleReturns", true), std::runtime_error);
    // The link is refused even when only the path is requested.
    EXPECT_THROW(morva::tempDirectoryPath("", false), std::runtime_error);
    EXPECT_FALSE(fs::exists(m_root / "target" / "consoleReturns"));
    fs::remove(m_processFolder);

    // A plain file in its place.
    std::ofstream(m_processFolder) << "x";
    EXPECT_THROW(morva::tempDirectoryPath("", true), std::runtime_error);
    fs::remove(m_processFolder);

    // A folder of another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a folder's owner needs root";
    // Changing the owner needs root, so this part runs with effective user 0 and hands the folder
    // to a different id.
    fs::create_directory(m_processFolder);
    ASSERT_EQ(::chown(m_processFolder.c_str(), 65534, 65534), 0);
    EXPECT_THROW(morva::tempDirectoryPath("", true), std::runtime_error);
    EXPECT_THROW(morva::tempDirectoryPath("consoleReturns", true), std::runtime_error);
    EXPECT_FALSE(fs::exists(m_processFolder / "consoleReturns"));
}

TEST_F(TempDirectory, OwnOpenFolderIsMadePrivate)
{
    // create_directory is subject to the umask, so the explicit chmod makes sure the folder really
    // is open to everyone before the call.
    fs::create_directory(m_processFolder);
    ::chmod(m_processFolder.c_str(), 0777);
    EXPECT_EQ(morva::tempDirectoryPath("", true), m_processFolder.string());
    EXPECT_EQ(mode(m_processFolder), 0700u);
}

TEST(InstallPaths, RelativeToApplicationFolderUnnormalised)
{
    // The expected strings keep the "/../" part: the functions append to the application folder
    // and do not resolve the result.
    const QString app = QCoreApplication::applicationDirPath();
    ASSERT_FALSE(app.isEmpty());
    EXPECT_EQ(morva::shareFolderPath(), app + "/../share");
    EXPECT_EQ(morva::octaveScriptDirectoryPath(), app + "/../share/octave");
    EXPECT_EQ(morva::qtHelpFilePath(), app + "/../share/doc/morva.qhc");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
