// envlinker <input package list> <output file> <install root>
// Run at installation: rewrites Octave's package list so that its paths point at the install root.
#include "PackageListRewriter.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

const char* const kConsequence = ". Octave-dependent modules will likely not work!";

int refuseInput(const std::string& input, const std::string& why)
{
    std::cout << "Octave package list file - " << input << " - " << why << kConsequence << std::flush;
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::cerr << "usage: envlinker <input package list> <output file> <install root>\n";
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    const std::string root = argv[3];

    std::string text;
    {
        // A folder opens like a file but reads as empty: it would give an empty list.
        std::error_code error;
        std::ifstream in;
        if (!std::filesystem::is_directory(input, error))
            in.open(input, std::ios::binary);
        if (!in.is_open())
            return refuseInput(input, "could not be open for reading");
        try {
            text = envlinker::rewritePackageList(in, root);
        } catch (const std::runtime_error& e) {
            return refuseInput(input, std::string("could not be read: ") + e.what());
        }
        if (in.bad())
            return refuseInput(input, "could not be open for reading");
    }
    if (!envlinker::writeFileAtomically(output, text)) {
        std::cout << "Octave package list file - " << output << " - could not be open for writing" << kConsequence
                  << std::flush;
        return 1;
    }
    return 0;
}
