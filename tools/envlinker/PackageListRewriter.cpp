#include "PackageListRewriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace envlinker {

namespace {

const std::string kLengthTag = "# length:";
const std::string kPlaceholder = "[OCTAVE_ROOT]";

bool isLengthLine(const std::string& line)
{
    return line.size() >= 10 && line.compare(0, kLengthTag.size(), kLengthTag) == 0;
}

bool writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// An installed list may be a link into Octave's own tree: the file it names is the one to rewrite,
// as a plain write would have done, not the link itself.
std::string followLinks(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path current(path);
    std::error_code error;
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(current, error)); ++hop) {
        const fs::path target = fs::read_symlink(current, error);
        if (error)
            break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current.string();
}

} // namespace

std::string rewritePackageList(std::istream& input, const std::string& installRoot)
{
    std::string output;
    std::string line;
    while (std::getline(input, line)) {
        if (!isLengthLine(line)) {
            output += line + '\n';
            continue;
        }
        std::string value;
        if (!std::getline(input, value)) {
            output += line + '\n';
            break;
        }
        if (value.compare(0, kPlaceholder.size(), kPlaceholder) == 0) {
            value.replace(0, kPlaceholder.size(), installRoot);
            line = kLengthTag + ' ' + std::to_string(value.size());
        }
        output += line + '\n' + value + '\n';
    }
    return output;
}

bool writeFileAtomically(const std::string& linkOrPath, const std::string& text)
{
    const std::string path = followLinks(linkOrPath);
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    temp.assign(name.data());

    // mkstemp makes the file private; keep the mode of the list being replaced, or the usual one.
    struct stat existing;
    mode_t mode = 0644;
    if (::stat(path.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;
    else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    bool ok = writeAll(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace envlinker
