// Linked into every program of a sanitizer build (see cmake/MorvaSanitize.cmake). Libraries a program
// unloads while it runs (the GL driver the X display loads and drops when it closes) would leave their
// leaks with no module to name in the report, so the suppressions could not match them. Unloading is
// therefore a no-op: the library stays mapped until exit, as it would if anything else still held it.
// The program exports this definition, so it comes before the C library's and the sanitizer's own.
extern "C" __attribute__((visibility("default"), used)) int dlclose(void*)
{
    return 0;
}
