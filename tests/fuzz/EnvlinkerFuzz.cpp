// The package-list rewrite on mutated lists: it returns or refuses, every rewritten value has the length
// its line states, and a rewritten list is left as it is by a second rewrite.
#include "FuzzDriver.h"

#include "PackageListRewriter.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

const std::string kRoot = "/opt/morva";

std::string rewrite(const std::string& text)
{
    std::istringstream in(text);
    return envlinker::rewritePackageList(in, kRoot);
}

void checkLengths(const std::string& out)
{
    std::istringstream in(out);
    std::string line;
    std::string value;
    while (std::getline(in, line)) {
        if (line.rfind("# length: ", 0) != 0 || !std::getline(in, value))
            continue;
        if (value.rfind(kRoot, 0) == 0 && line != "# length: " + std::to_string(value.size()))
            throw std::logic_error("stated length " + line + " for a value of " + std::to_string(value.size()) +
                                   " bytes");
    }
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const std::string out = rewrite(std::string(reinterpret_cast<const char*>(data), size));
    checkLengths(out);
    if (rewrite(out) != out)
        throw std::logic_error("a second rewrite changed the list");
    return 0;
}
