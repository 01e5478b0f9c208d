/*
 * Builds the folder paths the program uses: a private temporary folder per process, and shared
 * files found relative to the application. tempDirectoryPath() checks the module name first, then
 * makes the process folder if asked, checks its type, owner and mode, and last adds the module
 * subfolder. Without create, the returned folder may not exist.
 */
#include "core/Paths.h"

#include "core/Log.h"

#include <QCoreApplication>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace morva {

namespace {

// Module folders are chosen by callers; they must not lead out of the process folder.
void checkModuleName(const std::string& module)
{
    const fs::path path(module);
    // An absolute name would replace the process folder when joined with /=. Elements are compared
    // whole: a/../b is refused although it stays inside, while a..b passes.
    bool escapes = path.has_root_directory() || path.has_root_name();
    for (const fs::path& element : path)
        escapes = escapes || element == "..";
    if (escapes)
        throw std::runtime_error("Temporary module folder must stay inside the temporary directory: " + module);
}

// Another local user could plant the process folder before us and later feed files to the predictors,
// so an existing folder must be a real folder of ours; it is made private if it was not.
void checkProcessFolder(const fs::path& folder)
{
    struct stat info;
    // lstat looks at a symbolic link itself, so a link to a real folder fails the directory test
    // below. A missing folder passes, for callers that just want the path.
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return;
        throw fs::filesystem_error("Cannot read the temporary directory", folder,
                                   std::error_code(errno, std::generic_category()));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw std::runtime_error("Temporary directory is not a folder owned by the current user: " + folder.string());
    // 077 masks the group and other bits: 0755 leaves 055 and triggers the chmod, 0700 leaves 0.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("Cannot make the temporary directory private", folder,
                                   std::error_code(errno, std::generic_category()));
}

void createProcessFolder(const fs::path& folder)
{
    fs::create_directories(folder.parent_path());
    // The mode is given at creation, leaving no moment with wider access. EEXIST passes because
    // the caller checks the folder next.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw fs::filesystem_error("Cannot create the temporary directory", folder,
                                   std::error_code(errno, std::generic_category()));
}

QString appRelative(const char* suffix)
{
    // The .. stays in the result: /opt/x/bin gives /opt/x/bin/../share.
    return QCoreApplication::applicationDirPath() + QLatin1String(suffix);
}

} // namespace

std::string tempDirectoryPath(const std::string& module, bool create)
{
    checkModuleName(module);
    const fs::path processFolder = fs::temp_directory_path() / ("morva-" + std::to_string(::getpid()));
    // symlink_status counts a dangling link as existing, so it goes to the check rather than to
    // mkdir.
    if (create && !fs::exists(fs::symlink_status(processFolder)))
        createProcessFolder(processFolder);
    checkProcessFolder(processFolder);

    fs::path path = processFolder;
    if (!module.empty())
        path /= fs::path(module).make_preferred();
    if (create && !fs::exists(path)) {
        fs::create_directories(path);
        if (!fs::is_directory(path))
            qCCritical(morvaApp).noquote().nospace()
                << "Temporary path could not be created: " << QString::fromStdString(path.string());
    }
    return path.string();
}

QString shareFolderPath()
{
    return appRelative("/../share");
}
QString octaveScriptDirectoryPath()
{
    return appRelative("/../share/octave");
}
QString qtHelpFilePath()
{
    return appRelative("/../share/doc/morva.qhc");
}

} // namespace morva
