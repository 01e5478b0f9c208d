// The package-list rewrite on mutated lists: it returns or refuses, every rewritten value has the length
// its line states (over one or several lines), and a rewritten list is left as it is by a second rewrite.
#include "FuzzDriver.h"

#include "PackageListRewriter.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Not in any seed, so every line that starts with it was written by the rewrite.
const std::string kRoot = "/fuzz-root";

// Small limits, so that mutated inputs reach them too.
const envlinker::ReadLimits kSmall{256, 4096};

std::string rewrite(const std::string& text, const envlinker::ReadLimits& limits)
{
    std::istringstream in(text);
    return envlinker::rewritePackageList(in, kRoot, limits);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A rewritten value follows its length line, and the stated length ends at one of its line ends.
void checkLengths(const std::string& out)
{
    const std::vector<std::string> lines = linesOf(out);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        if (lines[k].rfind(kRoot, 0) != 0)
            continue;
        const std::string& tag = lines[k - 1];
        if (tag.rfind("# length: ", 0) != 0)
            throw std::logic_error("a rewritten value without its length line: " + tag);
        const std::size_t stated = std::stoul(tag.substr(10));
        std::size_t size = lines[k].size();
        for (std::size_t j = k + 1; size < stated && j < lines.size(); ++j)
            size += 1 + lines[j].size();
        if (size != stated)
            throw std::logic_error("stated " + tag + " for a value of " + std::to_string(size) + " bytes");
    }
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const std::string out = rewrite(std::string(reinterpret_cast<const char*>(data), size), kSmall);
    checkLengths(out);
    if (rewrite(out, envlinker::ReadLimits()) != out)
        throw std::logic_error("a second rewrite changed the list");
    return 0;
}
