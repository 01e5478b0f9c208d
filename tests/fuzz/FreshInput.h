#pragma once

// Writes the input as a new file in the scratch folder. The previous input's file is removed first:
// a file rewritten in place by truncation has its blocks written out at each close (the file
// system's guard for files replaced that way), milliseconds an input where reading takes microseconds.

#include "KorpoFuzz.h"

#include <cstdio>

namespace korpofuzz {

inline std::string fresh(const Scratch& scratch, const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::remove(scratch.path(name).c_str());
    return scratch.put(name, data, size);
}

} // namespace korpofuzz
