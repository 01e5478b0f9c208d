#pragma once

#include <string>

namespace morva {
namespace korpo {
class FEModel;
class Metadata;
} // namespace korpo

namespace contours {

// Builds the contour-centreline tree of a model's metadata from its definitions (format in the
// README). A refused definition set leaves the metadata's tree as it was and keeps a message.
class ParseContourCL
{
public:
    enum Result { Ok = 0, FileError, SyntaxError, MissingBranch, Cycle, SeveralRoots, TooDeep };

    // The most regions on a path from the root: a body has a few dozen. The tree is built without
    // recursion, but freeing it nests destructor calls a level deep each (shared pointers): a
    // deeper chain is refused.
    static constexpr int maxDepth = 1000;

    ParseContourCL() = default;
    ~ParseContourCL() = default;

    // Builds the tree from the definitions held in metadata.contourCLElements().
    int readContourCLxml(korpo::FEModel& fem, korpo::Metadata& metadata);
    // Reads a definitions file into metadata.contourCLElements() (only when it parses), then builds.
    int readContourCLfile(const std::string& path, korpo::FEModel& fem, korpo::Metadata& metadata);

    // Empty after a success; otherwise what was refused and where.
    const std::string& message() const { return m_message; }

private:
    int fail(Result code, std::string message);
    std::string m_message;
};

} // namespace contours
} // namespace morva
