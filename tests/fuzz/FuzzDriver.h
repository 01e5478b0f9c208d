#pragma once

#include <cstddef>
#include <cstdint>

// Each driver defines this: it feeds one input to the code under test and checks what must hold for every
// input. A std::runtime_error is the reader's way of refusing bad input and is the only exception allowed
// to leave; anything else escaping (or a failed check, which should throw std::logic_error) is a fault.
int morvaFuzzOne(const std::uint8_t* data, std::size_t size);
