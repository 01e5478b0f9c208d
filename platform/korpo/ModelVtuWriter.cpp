/*
 * Saves a model's mesh for viewers, with each cell labelled by the entity that holds its element.
 * The writer shallow-copies the model's VTK mesh, adds the entity arrays to the copy, writes it to
 * a temporary file and lets commit rename that over the target. Labelling goes from entity to
 * groups to element ids, then through a per-dimension map to cell indices. Failures surface as
 * std::runtime_error after the temporary file is removed.
 */
#include "korpo/ModelVtuWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkErrorCode.h>
#include <vtkFieldData.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"

namespace morva {
namespace korpo {

namespace {

// Cell index of each element, per dimension (1, 2, 3), from the full mesh's "eid" and "edim".
std::unordered_map<Id, vtkIdType> cellsOfDimension(vtkUnstructuredGrid* mesh, int dim)
{
    // Both arrays are found by name; if either is missing the map stays empty and no cell of this
    // dimension gets an entity.
    vtkDataArray* eid = mesh->GetCellData()->GetArray(FEModelVTK::eidArrayName);
    vtkDataArray* edim = mesh->GetCellData()->GetArray("edim");
    std::unordered_map<Id, vtkIdType> cells;
    if (!eid || !edim)
        return cells;
    // Maps are kept per dimension, so the same id used by a 1D and a 3D element leads to two
    // different cells. If an id repeats within a dimension, emplace keeps the first cell.
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c)
        if (int(edim->GetTuple1(c)) == dim)
            cells.emplace(Id(eid->GetTuple1(c)), c);
    return cells;
}

// Entity index per cell; entities in name order, the first one holding the element wins.
void addEntityArrays(HumanBodyModel& model, vtkUnstructuredGrid* mesh, vtkUnstructuredGrid* out)
{
    vtkNew<vtkIntArray> entityId;
    entityId->SetName("entityId");
    entityId->SetNumberOfTuples(mesh->GetNumberOfCells());
    // -1 marks a cell as unclaimed, which the loop below tests before it assigns an index.
    entityId->Fill(-1);
    vtkNew<vtkStringArray> names;
    names->SetName("entityNames");
    const FEModel& fem = model.fem();
    const auto groupsOf = [](const Entity& e, int dim) -> const VId& {
        return dim == 1 ? e.get_groupElement1D() : dim == 2 ? e.get_groupElement2D() : e.get_groupElement3D();
    };
    const auto elementsOf = [&fem](Id group, int dim) -> const VId& {
        return dim == 1 ? fem.getGroupElements1D(group)
                        : dim == 2 ? fem.getGroupElements2D(group) : fem.getGroupElements3D(group);
    };
    for (int dim = 1; dim <= 3; ++dim) {
        const std::unordered_map<Id, vtkIdType> cells = cellsOfDimension(mesh, dim);
        // The index restarts for each dimension, so an entity keeps one number throughout. With
        // entities A and B, each pass counts 0 and 1, while the names are added in the first pass
        // only, giving two names, not six.
        int index = 0;
        for (const auto& [name, entity] : model.metadata().entities()) {
            if (dim == 1)
                names->InsertNextValue(name);
            for (Id group : groupsOf(entity, dim))
                for (Id element : elementsOf(group, dim)) {
                    const auto cell = cells.find(element);
                    if (cell != cells.end() && entityId->GetValue(cell->second) < 0)
                        entityId->SetValue(cell->second, index);
                }
            ++index;
        }
    }
    out->GetCellData()->AddArray(entityId);
    out->GetFieldData()->AddArray(names);
}

std::string systemError(const std::string& file, const char* what)
{
    return file + ": " + what + " (" + std::strerror(errno) + ")";
}

// Flushes the finished temporary file to disk and renames it over the target.
void commit(const std::string& tmp, const std::string& file)
{
    const int fd = ::open(tmp.c_str(), O_RDONLY);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced || std::rename(tmp.c_str(), file.c_str()) != 0) {
        // The message is built before the removal, which could overwrite errno.
        const std::string msg = systemError(file, "cannot write file");
        std::remove(tmp.c_str());
        throw std::runtime_error(msg);
    }
}

} // namespace

std::string ModelVtuWriter::sideFileOf(const std::string& modelFile)
{
    // "a.b.mmd" becomes "a.b.vtu"; a path without an extension gets ".vtu" appended.
    return std::filesystem::path(modelFile).replace_extension(".vtu").string();
}

void ModelVtuWriter::write(HumanBodyModel& model, const std::string& file)
{
    FEModel& fem = model.fem();
    fem.updateVTKRepresentation();
    vtkUnstructuredGrid* mesh = fem.getFEModelVTK()->getVTKMesh();
    vtkNew<vtkUnstructuredGrid> out;
    out->ShallowCopy(mesh);
    addEntityArrays(model, mesh, out);

    // The temporary file sits beside the target, since a rename cannot cross file systems; the
    // process id keeps two processes saving the same file apart.
    const std::string tmp = file + ".tmp" + std::to_string(::getpid());
    vtkNew<vtkXMLUnstructuredGridWriter> writer;
    writer->SetInputData(out);
    writer->SetFileName(tmp.c_str());
    writer->SetDataModeToAppended();
    writer->EncodeAppendedDataOff();
    writer->SetCompressorTypeToNone();
    // 64-bit block sizes let a single array exceed 4 GiB.
    writer->SetHeaderTypeToUInt64();
    if (!writer->Write() || writer->GetErrorCode() != vtkErrorCode::NoError) {
        std::remove(tmp.c_str());
        throw std::runtime_error(file + ": cannot write file (" +
                                 vtkErrorCode::GetStringFromErrorCode(writer->GetErrorCode()) + ")");
    }
    commit(tmp, file);
}

} // namespace korpo
} // namespace morva
