#pragma once

#include <string>

namespace morva {
namespace contours {

// The whole text of a contour or centreline file. A device, a pipe or a folder is refused before
// anything is read (it could be read without end, or wait for a writer forever). Throws
// std::runtime_error "<reader>: unable to open <path>", "<reader>: <path>: not a regular file" or
// "<reader>: <path>: cannot read file (...)".
std::string readTextFile(const std::string& path, const std::string& reader);

} // namespace contours
} // namespace morva
