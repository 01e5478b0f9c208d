#pragma once

// Paths that name no regular file, for the readers that must refuse them: a device read without end,
// an empty device, a pipe without a writer (opening it for reading would wait forever) and a folder.
// The pipe and the folder live in a temporary folder removed with the object.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace morva::test {

class NonRegularFiles
{
public:
    NonRegularFiles()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nonregular-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("no temporary folder");
        m_dir = tmpl;
        if (::mkfifo(fifo().c_str(), 0600) != 0)
            throw std::runtime_error("no pipe");
        std::filesystem::create_directory(folder());
    }
    ~NonRegularFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    NonRegularFiles(const NonRegularFiles&) = delete;
    NonRegularFiles& operator=(const NonRegularFiles&) = delete;

    std::string fifo() const { return (m_dir / "pipe.txt").string(); }
    std::string folder() const { return (m_dir / "folder.txt").string(); }
    std::vector<std::string> paths() const { return {"/dev/zero", "/dev/null", fifo(), folder()}; }

private:
    std::filesystem::path m_dir;
};

} // namespace morva::test
