#pragma once

#include <string>

namespace sofa {
namespace helper {

/// Installation paths of the framework.
class Utils
{
public:
    /// The framework's installation prefix: $SOFA_ROOT when set, else the parent of the folder
    /// that holds the framework's library (the build or installation root).
    static std::string getSofaPathPrefix();
    /// Folder of the framework's own library.
    static std::string getLibraryDirectory();
    static std::string getExecutablePath();
    static std::string getExecutableDirectory();
};

} // namespace helper
} // namespace sofa
