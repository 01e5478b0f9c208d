#ifndef MORVA_ENVLINKER_PACKAGELISTREWRITER_H
#define MORVA_ENVLINKER_PACKAGELISTREWRITER_H

#include <istream>
#include <string>

namespace envlinker {

// Octave's package list stores each string after a "# length: N" line. Values that begin with the
// placeholder "[OCTAVE_ROOT]" get the install root in its place, and their length line is corrected.
// Every output line ends with a line end.
std::string rewritePackageList(std::istream& input, const std::string& installRoot);

// Writes the text next to the target and renames it over the target, so a failed write never leaves a
// truncated list behind. A symbolic link is followed to the file it names; an existing target keeps
// its permissions. Returns false when it cannot be written.
bool writeFileAtomically(const std::string& path, const std::string& text);

} // namespace envlinker

#endif
