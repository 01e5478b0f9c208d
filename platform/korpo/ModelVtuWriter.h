#ifndef MORVA_KORPO_MODELVTUWRITER_H
#define MORVA_KORPO_MODELVTUWRITER_H

#include <string>

namespace morva {
namespace korpo {

class HumanBodyModel;

// The model's mesh as a VTK XML unstructured grid (".vtu"), to be opened by VTK-based viewers as
// it is: the full mesh with its current coordinates, point array "nid" (node ids), cell arrays
// "eid" (element ids), "edim" (element dimension) and "entityId" (index into the field-data string
// array "entityNames", entities in name order; the first entity in that order that holds the
// element, -1 for none). Raw appended binary data, 64-bit headers.
class ModelVtuWriter {
public:
    // The file appears complete or not at all (temporary file renamed over the target).
    // Throws std::runtime_error naming the file when it cannot be written.
    static void write(HumanBodyModel& model, const std::string& file);
    // The side file of a model file: its path with the last extension replaced by ".vtu".
    static std::string sideFileOf(const std::string& modelFile);
};

} // namespace korpo
} // namespace morva

#endif
