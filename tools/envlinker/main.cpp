// envlinker <input package list> <output file> <install root>
// Run at installation: rewrites Octave's package list so that its paths point at the install root.
#include "PackageListRewriter.h"

#include <fstream>
#include <iostream>
#include <string>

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
        std::ifstream in(input);
        if (!in.is_open()) {
            std::cout << "Octave package list file - " << input
                      << " - could not be open for reading. Octave-dependent modules will likely not work!"
                      << std::flush;
            return 1;
        }
        text = envlinker::rewritePackageList(in, root);
        if (in.bad()) {
            std::cout << "Octave package list file - " << input
                      << " - could not be open for reading. Octave-dependent modules will likely not work!"
                      << std::flush;
            return 1;
        }
    }
    if (!envlinker::writeFileAtomically(output, text)) {
        std::cout << "Octave package list file - " << output
                  << " - could not be open for writing. Octave-dependent modules will likely not work!"
                  << std::flush;
        return 1;
    }
    return 0;
}
