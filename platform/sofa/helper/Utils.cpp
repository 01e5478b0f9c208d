/*
 * Finds the installation folders from the running process, using the dynamic loader and Linux's
 * /proc. The environment variable SOFA_ROOT overrides the derived prefix.
 */
#include "sofa/helper/Utils.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace sofa {
namespace helper {

namespace fs = std::filesystem;

std::string Utils::getLibraryDirectory()
{
    Dl_info info;
    // The address of this function tells dladdr which binary holds it; canonical() then follows
    // symbolic links to the real folder.
    if (dladdr(reinterpret_cast<void*>(&Utils::getLibraryDirectory), &info) && info.dli_fname) {
        std::error_code ec;
        const fs::path p = fs::canonical(info.dli_fname, ec);
        if (!ec)
            return p.parent_path().string();
    }
    return getExecutableDirectory();
}

std::string Utils::getSofaPathPrefix()
{
    if (const char* root = std::getenv("SOFA_ROOT"); root && *root)
        return root;
    // One level up from the library: /opt/s/lib gives /opt/s.
    return fs::path(getLibraryDirectory()).parent_path().string();
}

std::string Utils::getExecutablePath()
{
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string Utils::getExecutableDirectory()
{
    return fs::path(getExecutablePath()).parent_path().string();
}

} // namespace helper
} // namespace sofa
