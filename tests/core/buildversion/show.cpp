/*
 * Prints the build date and git hash on one line.
 */
#include "core/BuildVersion.h"

#include <cstdio>

int main()
{
    std::printf("%s %s\n", morva::buildDate(), morva::buildGitHash());
    return 0;
}
