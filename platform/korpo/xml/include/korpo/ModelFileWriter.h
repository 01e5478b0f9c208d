#pragma once

#include <string>

namespace morva {
namespace korpo {

class AtomicFile;
class HumanBodyModel;

// The native model file ".mmd" as one file of a save. The file ends with its save stamp (a
// fingerprint of all its bytes before it), which the files written from it in the same save
// (the mesh side file) carry too, so that a file from another save is told apart. The same model
// state writes the same bytes and so the same stamp.
class ModelFileWriter
{
public:
    // Writes the model into `out` (left to be made ready and renamed by the caller); returns the
    // stamp, 16 hexadecimal digits.
    static std::string write(const HumanBodyModel& model, AtomicFile& out);
    // The stamp a model file ends with; empty when it has none (files written before stamps) or
    // cannot be read.
    static std::string stampOf(const std::string& modelFile);
};

} // namespace korpo
} // namespace morva
