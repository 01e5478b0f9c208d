#include "korpo/ModelVtuWriter.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkErrorCode.h>
#include <vtkFieldData.h>
#include <vtkInformation.h>
#include <vtkInformationStringKey.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "korpo/AtomicFile.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/ModelFileWriter.h"

namespace morva {
namespace korpo {

namespace {

// Cell index of each element, per dimension (1, 2, 3), from the full mesh's "eid" and "edim".
std::unordered_map<Id, vtkIdType> cellsOfDimension(vtkUnstructuredGrid* mesh, int dim)
{
    vtkDataArray* eid = mesh->GetCellData()->GetArray(FEModelVTK::eidArrayName);
    vtkDataArray* edim = mesh->GetCellData()->GetArray("edim");
    std::unordered_map<Id, vtkIdType> cells;
    if (!eid || !edim)
        return cells;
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
    entityId->Fill(-1);
    vtkNew<vtkStringArray> names;
    names->SetName("entityNames");
    const FEModel& fem = model.fem();
    const auto groupsOf = [](const Entity& e, int dim) -> const VId& {
        return dim == 1 ? e.get_groupElement1D() : dim == 2 ? e.get_groupElement2D() : e.get_groupElement3D();
    };
    const auto elementsOf = [&fem](Id group, int dim) -> const VId& {
        return dim == 1   ? fem.getGroupElements1D(group)
               : dim == 2 ? fem.getGroupElements2D(group)
                          : fem.getGroupElements3D(group);
    };
    for (int dim = 1; dim <= 3; ++dim) {
        const std::unordered_map<Id, vtkIdType> cells = cellsOfDimension(mesh, dim);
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

// VTK's XML writer writes an array whose information holds keys (a range cached by an earlier
// write) in a longer form. The writer is given arrays of its own that share the mesh's data but
// hold no cached range, so that the first save of a model writes the bytes of the later ones (and
// the shared arrays are left alone).
vtkSmartPointer<vtkDataArray> uncachedCopy(vtkDataArray* a)
{
    vtkSmartPointer<vtkDataArray> copy = vtkSmartPointer<vtkDataArray>::Take(a->NewInstance());
    copy->ShallowCopy(a);
    copy->SetName(a->GetName());
    if (copy->HasInformation()) {
        vtkInformation* info = copy->GetInformation();
        info->Remove(vtkAbstractArray::PER_COMPONENT());
        info->Remove(vtkAbstractArray::PER_FINITE_COMPONENT());
        info->Remove(vtkDataArray::L2_NORM_RANGE());
        info->Remove(vtkDataArray::L2_NORM_FINITE_RANGE());
        info->Remove(vtkDataArray::COMPONENT_RANGE());
    }
    return copy;
}

void useUncachedCopies(vtkFieldData* arrays)
{
    for (int k = 0; k < arrays->GetNumberOfArrays(); ++k)
        if (vtkDataArray* a = arrays->GetArray(k))
            arrays->AddArray(uncachedCopy(a)); // replaces the array of the same name
}

void useUncachedCopies(vtkUnstructuredGrid* grid)
{
    useUncachedCopies(grid->GetPointData());
    useUncachedCopies(grid->GetCellData());
    if (vtkPoints* points = grid->GetPoints()) {
        vtkNew<vtkPoints> own;
        own->SetData(uncachedCopy(points->GetData()));
        grid->SetPoints(own);
    }
}

// Where a side file keeps its model file's stamp (found again by the readers of the file).
vtkInformationStringKey* modelStampKey()
{
    static vtkInformationStringKey* key = vtkInformationStringKey::MakeKey("MODEL_STAMP", "korpo");
    return key;
}

} // namespace

std::string ModelVtuWriter::sideFileOf(const std::string& modelFile)
{
    return std::filesystem::path(modelFile).replace_extension(".vtu").string();
}

void ModelVtuWriter::write(HumanBodyModel& model, AtomicFile& out, const std::string& modelStamp)
{
    FEModel& fem = model.fem();
    fem.updateVTKRepresentation();
    vtkUnstructuredGrid* mesh = fem.getFEModelVTK()->getVTKMesh();
    vtkNew<vtkUnstructuredGrid> grid;
    grid->ShallowCopy(mesh);
    addEntityArrays(model, mesh, grid);
    grid->GetFieldData()->GetAbstractArray("entityNames")->GetInformation()->Set(modelStampKey(), modelStamp.c_str());
    useUncachedCopies(grid);

    vtkNew<vtkXMLUnstructuredGridWriter> writer;
    writer->SetInputData(grid);
    writer->SetFileName(out.temporaryPath().c_str());
    writer->SetDataModeToAppended();
    writer->EncodeAppendedDataOff();
    writer->SetCompressorTypeToNone();
    writer->SetHeaderTypeToUInt64();
    if (!writer->Write() || writer->GetErrorCode() != vtkErrorCode::NoError)
        throw std::runtime_error(out.path() + ": cannot write file (" +
                                 vtkErrorCode::GetStringFromErrorCode(writer->GetErrorCode()) + ")");
}

std::string ModelVtuWriter::stampOf(const std::string& sideFile)
{
    // The stamp stands in the XML header, before the appended data: only that much is read.
    const int fd = ::open(sideFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    struct stat st
    {
    };
    std::string head;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(std::size_t(std::min<off_t>(st.st_size, off_t(1) << 20)));
        const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
        head.resize(n > 0 ? std::size_t(n) : 0);
    }
    ::close(fd);
    head = head.substr(0, head.find("<AppendedData"));
    const std::string tag = "name=\"MODEL_STAMP\" location=\"korpo\">";
    const std::size_t at = head.find(tag);
    if (at == std::string::npos)
        return std::string();
    const std::size_t begin = head.find_first_not_of(" \t\r\n", at + tag.size());
    const std::size_t end = head.find('<', at + tag.size());
    if (begin == std::string::npos || end == std::string::npos || begin >= end)
        return std::string();
    const std::string stamp = head.substr(begin, head.find_last_not_of(" \t\r\n", end - 1) + 1 - begin);
    return stamp.find_first_not_of("0123456789abcdef") == std::string::npos ? stamp : std::string();
}

bool ModelVtuWriter::belongsTo(const std::string& sideFile, const std::string& modelFile)
{
    const std::string stamp = ModelFileWriter::stampOf(modelFile);
    return !stamp.empty() && stamp == stampOf(sideFile);
}

} // namespace korpo
} // namespace morva
