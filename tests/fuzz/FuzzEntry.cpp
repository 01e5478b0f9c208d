#include "FuzzDriver.h"

#include <stdexcept>

// The libFuzzer entry point; the bounded loop calls it too. Refusals are expected and end the input;
// every other exception leaves, so libFuzzer reports it as a crash and the loop as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        return morvaFuzzOne(data, size);
    } catch (const std::runtime_error&) {
        return 0;
    }
}
