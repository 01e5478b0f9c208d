#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace envlinker {

// A package list is a few kilobytes; these bounds only stop an endless or foreign input (a device, a
// binary file) from taking the memory of the installation.
struct ReadLimits
{
    std::size_t maxLineBytes = std::size_t(1) << 20;
    std::size_t maxInputBytes = std::size_t(64) << 20;
};

// Octave's package list stores each string after a "# length: N" line. Values that begin with the
// placeholder "[OCTAVE_ROOT]" get the install root in its place, and their length line is corrected.
// Every output line ends with a line end.
//
// Octave writes a string holding line ends as it stands, so its value runs over several lines: a value
// whose following lines make up exactly the stated length is taken whole (the line ends inside count one
// byte each, and none of its lines is read as a length line). Otherwise the value is the one line after
// the length line. A line ending in CR LF keeps that ending, and the CR is not counted.
// Throws std::runtime_error when the input exceeds the limits.
std::string rewritePackageList(std::istream& input, const std::string& installRoot, const ReadLimits& limits = {});

// Writes the text next to the target and renames it over the target, so a failed write never leaves a
// truncated list behind. A symbolic link is followed to the file it names; an existing target keeps
// its permissions. Returns false when it cannot be written.
bool writeFileAtomically(const std::string& path, const std::string& text);

} // namespace envlinker
