/*
 * Searches for files in an ordered list of folders, where earlier ones win. The list starts with
 * the folders of an environment variable, followed by the defaults, and can be extended at either
 * end. Paths are normalised before they are stored or compared, so one folder spelled in two ways
 * isn't listed twice. Two global repositories serve data files and plugins.
 */
#include "sofa/helper/system/FileRepository.h"
#include "sofa/helper/Utils.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>

namespace sofa {
namespace helper {
namespace system {

namespace fs = std::filesystem;

namespace {
std::string normalised(const std::string& p)
{
    // Purely textual, without touching the disk: "/a/b/../c/" becomes "/a/c". The size check keeps
    // the root "/".
    std::string r = fs::path(p).lexically_normal().string();
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

bool isFile(const fs::path& p)
{
    // The error_code overloads make an unreadable path count as not found instead of throwing.
    std::error_code ec;
    return fs::exists(p, ec) && !fs::is_directory(p, ec);
}
} // namespace

FileRepository::FileRepository(const char* envVar, const std::vector<std::string>& defaults)
{
    if (envVar)
        if (const char* v = std::getenv(envVar)) {
            std::istringstream is(v);
            std::string p;
            while (std::getline(is, p, ':'))
                if (!p.empty())
                    addLastPath(p);
        }
    for (const std::string& p : defaults)
        addLastPath(p);
}

void FileRepository::addFirstPath(const std::string& path)
{
    if (path.empty())
        return;
    const std::string p = normalised(path);
    // Removing first moves a folder already listed to the front, whereas addLastPath() leaves it
    // where it is.
    removePath(p);
    m_paths.insert(m_paths.begin(), p);
}

void FileRepository::addLastPath(const std::string& path)
{
    if (path.empty())
        return;
    const std::string p = normalised(path);
    if (std::find(m_paths.begin(), m_paths.end(), p) == m_paths.end())
        m_paths.push_back(p);
}

void FileRepository::removePath(const std::string& path)
{
    const std::string p = normalised(path);
    m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), p), m_paths.end());
}

bool FileRepository::findFile(std::string& filename, const std::string& basedir, std::ostream* errlog) const
{
    if (filename.empty()) {
        if (errlog)
            *errlog << "Empty file name." << std::endl;
        return false;
    }
    const fs::path name(filename);
    std::vector<fs::path> candidates;
    if (name.is_absolute()) {
        candidates.push_back(name);
    } else {
        // For a relative name basedir comes before the repository folders. The working directory
        // is tried only if there are neither.
        if (!basedir.empty())
            candidates.push_back(fs::path(basedir) / name);
        for (const std::string& p : m_paths)
            candidates.push_back(fs::path(p) / name);
        if (basedir.empty() && m_paths.empty())
            candidates.push_back(name);
    }
    for (const fs::path& c : candidates)
        if (isFile(c)) {
            // filename is overwritten only on success, which is why getFile() returns the name it
            // was given when nothing is found.
            filename = c.lexically_normal().string();
            return true;
        }
    if (errlog) {
        *errlog << "File " << filename << " NOT FOUND in: ";
        if (!basedir.empty())
            *errlog << basedir << ':';
        for (const std::string& p : m_paths)
            *errlog << p << ':';
        *errlog << std::endl;
    }
    return false;
}

std::string FileRepository::getFile(const std::string& filename, const std::string& basedir, std::ostream* errlog) const
{
    std::string f = filename;
    findFile(f, basedir, errlog);
    return f;
}

void FileRepository::print(std::ostream& os) const
{
    for (const std::string& p : m_paths)
        os << p << '\n';
}

FileRepository DataRepository("SOFA_DATA_PATH", {Utils::getSofaPathPrefix() + "/share/sofa"});
FileRepository PluginRepository("SOFA_PLUGIN_PATH", {Utils::getSofaPathPrefix() + "/lib"});

} // namespace system
} // namespace helper
} // namespace sofa
