#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sofa {
namespace helper {
namespace system {

/// An ordered list of folders in which files are looked up by relative name.
class FileRepository
{
public:
    /// `envVar`: a colon-separated list of folders read at construction, if set.
    explicit FileRepository(const char* envVar = nullptr, const std::vector<std::string>& defaults = {});

    /// Puts a folder in front of the others (moving it there when already present).
    void addFirstPath(const std::string& path);
    /// Puts a folder after the others (when not already present).
    void addLastPath(const std::string& path);
    void removePath(const std::string& path);
    void clear() { m_paths.clear(); }
    const std::vector<std::string>& getPaths() const { return m_paths; }
    std::string getFirstPath() const { return m_paths.empty() ? std::string() : m_paths.front(); }

    /// Finds `filename`: as given when absolute, then in `basedir`, then in every folder in order.
    /// On success `filename` becomes the path found. On failure it is unchanged and, when
    /// `errlog` is given, a message naming the file and the folders is written there.
    bool findFile(std::string& filename, const std::string& basedir = std::string(),
                  std::ostream* errlog = nullptr) const;
    /// The path found, or the name unchanged.
    std::string getFile(const std::string& filename, const std::string& basedir = std::string(),
                        std::ostream* errlog = nullptr) const;

    void print(std::ostream& os) const;

private:
    std::vector<std::string> m_paths;
};

/// Where scene data is looked up.
extern FileRepository DataRepository;
/// Where plugins are looked up by name.
extern FileRepository PluginRepository;

} // namespace system
} // namespace helper
} // namespace sofa
