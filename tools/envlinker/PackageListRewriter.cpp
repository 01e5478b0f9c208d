#include "PackageListRewriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace envlinker {

namespace {

const std::string kLengthTag = "# length:";
const std::string kPlaceholder = "[OCTAVE_ROOT]";

struct Line
{
    std::string text; // without its line end
    bool crlf = false;
};

bool isLengthLine(const std::string& line)
{
    return line.size() >= 10 && line.compare(0, kLengthTag.size(), kLengthTag) == 0;
}

// The number a length line states, when it holds one and nothing else.
bool statedLength(const std::string& line, std::size_t& length)
{
    std::size_t at = kLengthTag.size();
    while (at < line.size() && line[at] == ' ')
        ++at;
    const std::size_t digits = line.size() - at;
    if (digits == 0 || digits > 18)
        return false;
    length = 0;
    for (; at < line.size(); ++at) {
        if (line[at] < '0' || line[at] > '9')
            return false;
        length = length * 10 + static_cast<std::size_t>(line[at] - '0');
    }
    return true;
}

std::vector<Line> readLines(std::istream& input, const ReadLimits& limits)
{
    std::vector<Line> lines;
    std::streambuf* buffer = input.rdbuf();
    if (!buffer)
        return lines;
    std::size_t total = 0;
    Line line;
    bool pending = false;
    const auto finish = [&] {
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.crlf = true;
        }
        lines.push_back(std::move(line));
        line = Line();
        pending = false;
    };
    for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
        if (++total > limits.maxInputBytes)
            throw std::runtime_error("the list is longer than " + std::to_string(limits.maxInputBytes) + " bytes");
        if (c == '\n') {
            finish();
            continue;
        }
        if (line.text.size() >= limits.maxLineBytes)
            throw std::runtime_error("line " + std::to_string(lines.size() + 1) + " is longer than " +
                                     std::to_string(limits.maxLineBytes) + " bytes");
        line.text.push_back(static_cast<char>(c));
        pending = true;
    }
    if (pending)
        finish();
    return lines;
}

// The last line of the value that starts at `first`: the line itself, unless its length line states a
// longer length that the following lines, joined by one-byte line ends, make up exactly.
std::size_t valueEnd(const std::vector<Line>& lines, std::size_t lengthLine, std::size_t first)
{
    std::size_t stated = 0;
    if (!statedLength(lines[lengthLine].text, stated) || lines[first].text.size() >= stated)
        return first;
    std::size_t size = lines[first].text.size();
    std::size_t last = first;
    while (size < stated && last + 1 < lines.size()) {
        ++last;
        size += 1 + lines[last].text.size();
    }
    return size == stated ? last : first;
}

} // namespace

std::string rewritePackageList(std::istream& input, const std::string& installRoot, const ReadLimits& limits)
{
    std::vector<Line> lines = readLines(input, limits);
    // The root may be long and the placeholders many: the output is bounded too.
    const std::size_t maxOutput = 4 * limits.maxInputBytes;
    std::string output;
    const auto emit = [&](const Line& line) {
        output += line.text;
        output += line.crlf ? "\r\n" : "\n";
        if (output.size() > maxOutput)
            throw std::runtime_error("the rewritten list would be longer than " + std::to_string(maxOutput) + " bytes");
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isLengthLine(lines[i].text) || i + 1 == lines.size()) {
            emit(lines[i]);
            continue;
        }
        const std::size_t first = i + 1;
        const std::size_t last = valueEnd(lines, i, first);
        if (lines[first].text.compare(0, kPlaceholder.size(), kPlaceholder) == 0) {
            lines[first].text.replace(0, kPlaceholder.size(), installRoot);
            std::size_t length = last - first;
            for (std::size_t k = first; k <= last; ++k)
                length += lines[k].text.size();
            lines[i].text = kLengthTag + ' ' + std::to_string(length);
        }
        for (std::size_t k = i; k <= last; ++k)
            emit(lines[k]);
        i = last;
    }
    return output;
}

namespace {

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
