// Linked into every morva_add_gtest program. Listing the cases (ctest runs each program with
// --gtest_list_tests to learn them, on every `ctest -N` or `ctest -R`) draws nothing, so it must not
// need a display: while listing, Qt is given its offscreen platform, and a program whose main makes a
// QGuiApplication lists on a plain terminal too. A case that runs still gets the platform of its
// environment (the X server of xvfb-run for the drawing tests).
//
// It runs before main and before any Qt application reads the platform's name: glibc passes the
// program's arguments to the functions of .init_array, where the constructors are.

#include <cstdlib>
#include <cstring>

namespace {

// True for gtest's flag that lists the cases instead of running them, as gtest reads a true value.
bool listsTests(const char* arg)
{
    static const char kFlag[] = "--gtest_list_tests";
    if (std::strncmp(arg, kFlag, sizeof kFlag - 1) != 0)
        return false;
    const char* rest = arg + sizeof kFlag - 1;
    if (*rest == '\0')
        return true;
    return *rest == '=' && rest[1] != '0' && rest[1] != 'f' && rest[1] != 'F';
}

__attribute__((constructor)) void offscreenWhileListing(int argc, char** argv, char**)
{
    for (int i = 1; i < argc && argv != nullptr; ++i)
        if (argv[i] != nullptr && listsTests(argv[i])) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            return;
        }
}

} // namespace
