// Linked into the test programs that exhaust memory on purpose (morva_add_gtest's EXHAUSTS_MEMORY). Under
// AddressSanitizer an allocation that cannot be served then fails as it does without the sanitizer
// (malloc returns null and the caller raises std::bad_alloc) instead of ending the program; the other
// checks stay on. Without the sanitizer nothing calls it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
