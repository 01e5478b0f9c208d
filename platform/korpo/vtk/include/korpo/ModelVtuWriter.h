#pragma once

#include <string>

namespace morva {
namespace korpo {

class AtomicFile;
class HumanBodyModel;

// The model's mesh as a VTK XML unstructured grid (".vtu"), to be opened by VTK-based viewers as
// it is: the full mesh with its current coordinates, point array "nid" (node ids), cell arrays
// "eid" (element ids), "edim" (element dimension) and "entityId" (index into the field-data string
// array "entityNames", entities in name order; the first entity in that order that holds the
// element, -1 for none). Raw appended binary data, 64-bit headers. The "entityNames" array carries
// the save stamp of the model file written in the same save (information key "MODEL_STAMP" of
// location "korpo", in the file's XML header), which ties the side file to that model file. The
// same model state writes the same bytes.
class ModelVtuWriter
{
public:
    // Writes the mesh into `out` (left to be made ready and renamed by the caller: the side file
    // is saved together with its model file, see AtomicSave). Throws std::runtime_error naming
    // the file when it cannot be written.
    static void write(HumanBodyModel& model, AtomicFile& out, const std::string& modelStamp);
    // The side file of a model file: its path with the last extension replaced by ".vtu".
    static std::string sideFileOf(const std::string& modelFile);
    // The model stamp a side file carries; empty when it has none or cannot be read.
    static std::string stampOf(const std::string& sideFile);
    // Whether the side file was written in the same save as the model file (both stamped alike).
    static bool belongsTo(const std::string& sideFile, const std::string& modelFile);
};

} // namespace korpo
} // namespace morva
