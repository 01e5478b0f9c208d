#include "vtkMORVAFilters/vtkLaplacianPolyData.h"

#include "korpo/HugePageBlock.h"

#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkTriangleFilter.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include <omp.h>

vtkStandardNewMacro(vtkLaplacianPolyData);

namespace {

using Vec3 = std::array<double, 3>;

inline Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Norm(const Vec3& a)
{
    return std::sqrt(Dot(a, a));
}

// Relative area below which a triangle counts as degenerate: its cotangents are unbounded.
constexpr double DegenerateRatio = 1e-12;
constexpr double LaplacianShift = 1e-10;
// Polygons a thread triangulates at least.
constexpr vtkIdType ParallelCells = vtkIdType(1) << 14;

// A zeroed array on huge pages when large: the arrays of a surface are written once, right
// after they are made, and faulting fresh memory in 4 KiB at a time costs more than computing
// their values on some machines.
vtkSmartPointer<vtkDoubleArray> NewDoubleArray(const char* name, int components, vtkIdType tuples)
{
    using morva::korpo::HugePageBlock;
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    array->SetName(name);
    array->SetNumberOfComponents(components);
    const vtkIdType values = tuples * components;
    if (values > 0) {
        auto* data = static_cast<double*>(HugePageBlock::Allocate(static_cast<std::size_t>(values) * sizeof(double)));
        array->SetArray(data, values, 0, vtkDoubleArray::VTK_DATA_ARRAY_USER_DEFINED);
        array->SetArrayFreeFunction(&HugePageBlock::Free);
    }
    return array;
}

// Cells [First, Last) of a cell array.
struct CellRange
{
    vtkCellArray* Cells;
    vtkIdType First;
    vtkIdType Last;
};

// The offsets and connectivity of a cell array, whichever its storage.
template <typename Visit>
void VisitStorage(vtkCellArray* cells, Visit visit)
{
    if (cells->IsStorage64Bit()) {
        visit(cells->GetOffsetsArray64()->GetPointer(0), cells->GetConnectivityArray64()->GetPointer(0));
    } else {
        visit(cells->GetOffsetsArray32()->GetPointer(0), cells->GetConnectivityArray32()->GetPointer(0));
    }
}

// The cells of the ranges one after another, as a new cell array: copied as whole arrays.
// Inserting cell by cell advances VTK's global modification time once per cell, which threads
// inserting side by side contend for.
vtkSmartPointer<vtkCellArray> JoinedCells(const std::vector<CellRange>& ranges)
{
    const auto count = static_cast<int>(ranges.size());
    std::vector<vtkIdType> cellStart(static_cast<std::size_t>(count) + 1, 0);
    std::vector<vtkIdType> idStart(static_cast<std::size_t>(count) + 1, 0);
    for (int k = 0; k < count; ++k) {
        const CellRange& r = ranges[k];
        cellStart[k + 1] = cellStart[k] + (r.Last - r.First);
        VisitStorage(r.Cells, [&](const auto* offsets, const auto*) {
            idStart[k + 1] = idStart[k] + (offsets[r.Last] - offsets[r.First]);
        });
    }
    // In the 64-bit storage the cell array takes as it is, without a copy.
    using Array = vtkCellArray::ArrayType64;
    auto offsets = vtkSmartPointer<Array>::New();
    auto connectivity = vtkSmartPointer<Array>::New();
    if (!offsets->SetNumberOfValues(cellStart[count] + 1) || !connectivity->SetNumberOfValues(idStart[count])) {
        throw std::bad_alloc(); // VTK only reports a failed allocation
    }
    Array::ValueType* to = offsets->GetPointer(0);
    Array::ValueType* toIds = connectivity->GetPointer(0);
    to[0] = 0;
    // The ranges side by side: their fresh pages are faulted in by the threads too.
#pragma omp parallel for schedule(static) if (count > 1 && !omp_in_parallel())
    for (int k = 0; k < count; ++k) {
        const CellRange& r = ranges[k];
        VisitStorage(r.Cells, [&](const auto* from, const auto* fromIds) {
            for (vtkIdType c = r.First; c < r.Last; ++c) {
                to[cellStart[k] + (c - r.First) + 1] = idStart[k] + (from[c + 1] - from[r.First]);
            }
            vtkIdType id = idStart[k];
            for (auto i = from[r.First]; i < from[r.Last]; ++i) {
                toIds[id++] = fromIds[i];
            }
        });
    }
    auto joined = vtkSmartPointer<vtkCellArray>::New();
    joined->SetData(offsets, connectivity);
    return joined;
}

// The triangles VTK's triangle filter makes of a surface's polygons and strips.
vtkSmartPointer<vtkCellArray> TriangleFilterPolys(vtkPolyData* surface)
{
    auto triangulate = vtkSmartPointer<vtkTriangleFilter>::New();
    triangulate->PassVertsOff();
    triangulate->PassLinesOff();
    triangulate->SetInputData(surface);
    triangulate->Update();
    return triangulate->GetOutput()->GetPolys();
}

// The triangles of the cells [first, last), each piece reading the points (the surface's, as
// doubles) through an array object of its own: reading a point through a shared one is not safe
// on several threads.
vtkSmartPointer<vtkCellArray> TriangulatedPiece(vtkCellArray* cells, vtkPoints* points, vtkIdType first, vtkIdType last)
{
    vtkSmartPointer<vtkCellArray> part = JoinedCells({{cells, first, last}});
    auto view = vtkSmartPointer<vtkDoubleArray>::New();
    view->SetNumberOfComponents(3);
    view->SetArray(static_cast<double*>(points->GetData()->GetVoidPointer(0)), 3 * points->GetNumberOfPoints(),
                   1); // not its own: never freed by it
    auto read = vtkSmartPointer<vtkPoints>::New();
    read->SetData(view);
    auto piece = vtkSmartPointer<vtkPolyData>::New();
    piece->SetPoints(read);
    piece->SetPolys(part);
    return TriangleFilterPolys(piece);
}

// The triangles of a surface of polygons only, in pieces of consecutive cells side by side: a
// polygon's triangles depend on that polygon alone, and the pieces' triangles are joined in cell
// order, so they are those of one filter over the whole surface.
vtkSmartPointer<vtkCellArray> TriangulatedPolygons(vtkPolyData* surface, vtkPoints* points)
{
    vtkCellArray* cells = surface->GetPolys();
    const vtkIdType count = cells->GetNumberOfCells();
    const auto pieces = static_cast<int>(std::min<vtkIdType>(omp_get_max_threads(), count / ParallelCells));
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    if (pieces < 2 || omp_in_parallel()) {
        polys->DeepCopy(TriangleFilterPolys(surface));
        return polys;
    }
    std::vector<vtkSmartPointer<vtkCellArray>> triangles(static_cast<std::size_t>(pieces));
    std::atomic<bool> outOfMemory{false}; // raised after the loop: it must not leave the parallel region
#pragma omp parallel for schedule(static) num_threads(pieces)
    for (int k = 0; k < pieces; ++k) {
        try {
            triangles[static_cast<std::size_t>(k)] =
                TriangulatedPiece(cells, points, count * k / pieces, count * (k + 1) / pieces);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }
    if (outOfMemory) {
        throw std::bad_alloc();
    }
    std::vector<CellRange> parts;
    for (const auto& part : triangles) {
        parts.push_back({part, 0, part->GetNumberOfCells()});
    }
    polys = JoinedCells(parts);
    return polys;
}

} // namespace

double vtkLaplacianPolyData::NeighbourWeights::GetWeight(vtkIdType i, vtkIdType j) const
{
    auto first = Ids.begin() + Offsets[i];
    auto last = Ids.begin() + Offsets[i + 1];
    auto it = std::lower_bound(first, last, j);
    return (it != last && *it == j) ? Weights[it - Ids.begin()] : 0.0;
}

vtkLaplacianPolyData::vtkLaplacianPolyData() = default;
vtkLaplacianPolyData::~vtkLaplacianPolyData() = default;

void vtkLaplacianPolyData::PrintSelf(ostream& os, vtkIndent indent)
{
    this->Superclass::PrintSelf(os, indent);
}

void vtkLaplacianPolyData::SetSurface(vtkDataObject* input)
{
    if (input && input == this->CachedInput && input->GetMTime() == this->CachedInputTime) {
        return;
    }

    // The previous geometry, to tell a real change from a bare modification of the input.
    vtkSmartPointer<vtkDataArray> previousPoints = this->GetPoints() ? this->GetPoints()->GetData() : nullptr;
    std::vector<vtkIdType> previousTriangles;
    previousTriangles.swap(this->TriangleIds);
    auto previousPointData = vtkSmartPointer<vtkPointData>::New();
    auto previousCellData = vtkSmartPointer<vtkCellData>::New();
    previousPointData->ShallowCopy(this->GetPointData());
    previousCellData->ShallowCopy(this->GetCellData());

    this->Initialize();
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    vtkPolyData* surface = vtkPolyData::SafeDownCast(input);
    if (surface && surface->GetPoints()) {
        // Converts float coordinates too, so every later loop reads doubles.
        points->GetData()->DeepCopy(surface->GetPoints()->GetData());
        const bool triangles = surface->GetPolys()->IsHomogeneous() == 3 &&
                               (!surface->GetStrips() || surface->GetStrips()->GetNumberOfCells() == 0);
        if (triangles) {
            // Already what the triangle filter would give, without its cell-by-cell copy.
            polys->DeepCopy(surface->GetPolys());
        } else if (!surface->GetStrips() || surface->GetStrips()->GetNumberOfCells() == 0) {
            polys = TriangulatedPolygons(surface, points);
        } else {
            polys->DeepCopy(TriangleFilterPolys(surface));
        }
    }
    this->SetPoints(points);
    this->SetPolys(polys);
    this->CollectTriangleIds();

    this->CachedInput = input;
    this->CachedInputTime = input ? input->GetMTime() : 0;
    const vtkIdType values = 3 * points->GetNumberOfPoints();
    const bool sameGeometry = previousPoints && this->SurfaceTime != 0 &&
                              previousPoints->GetNumberOfValues() == values && previousTriangles == this->TriangleIds &&
                              std::equal(static_cast<const double*>(previousPoints->GetVoidPointer(0)),
                                         static_cast<const double*>(previousPoints->GetVoidPointer(0)) + values,
                                         static_cast<const double*>(points->GetData()->GetVoidPointer(0)));
    if (sameGeometry) {
        // The input was only marked modified (new point data, say): everything derived from
        // the geometry still holds, so the arrays come back and the Laplacian stays valid.
        this->GetPointData()->ShallowCopy(previousPointData);
        this->GetCellData()->ShallowCopy(previousCellData);
        this->Modified();
    } else {
        this->LaplacianValid = false;
        this->Modified();
        this->SurfaceTime = this->GetMTime();
    }
}

void vtkLaplacianPolyData::CollectTriangleIds()
{
    this->TriangleIds.clear();
    vtkCellArray* polys = this->GetPolys();
    const vtkIdType cells = polys->GetNumberOfCells();
    if (polys->IsStorage64Bit() && polys->IsHomogeneous() == 3) {
        // Only triangles: the connectivity is already the list, without a call per cell (read as
        // its own type: a plain copy where the id type is the same).
        const vtkTypeInt64* ids = polys->GetConnectivityArray64()->GetPointer(0);
        this->TriangleIds.assign(ids, ids + 3 * cells);
        return;
    }
    this->TriangleIds.reserve(3 * static_cast<std::size_t>(polys->GetNumberOfCells()));
    auto it = vtk::TakeSmartPointer(polys->NewIterator());
    for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
        vtkIdType npts;
        const vtkIdType* pts;
        it->GetCurrentCell(npts, pts);
        if (npts == 3) {
            this->TriangleIds.insert(this->TriangleIds.end(), pts, pts + 3);
        }
    }
}

vtkLaplacianPolyData::SparseMatrix* vtkLaplacianPolyData::GetLaplacian(bool full)
{
    const vtkIdType n = this->GetNumberOfPoints();
    if (!this->LaplacianValid || this->Laplacian.rows() != n || this->LaplacianFull != full) {
        this->ComputeLaplacian(full);
    }
    return &this->Laplacian;
}

void vtkLaplacianPolyData::ComputeCotangentData()
{
    const vtkIdType n = this->GetNumberOfPoints();
    const vtkIdType m = this->GetNumberOfTriangles();
    const vtkIdType* tri = this->TriangleIds.data();

    auto edgeNormals = NewDoubleArray(morva::filters::EdgeNormalsArrayName, 9, m);
    auto weightedEdges = NewDoubleArray(morva::filters::WeightedEdgesArrayName, 9, m);
    auto cotWeights = NewDoubleArray(morva::filters::CotWeightsArrayName, 3, m);
    auto areas = NewDoubleArray(morva::filters::PointAreasArrayName, 1, n);
    double* en = edgeNormals->GetPointer(0);
    double* we = weightedEdges->GetPointer(0);
    double* cw = cotWeights->GetPointer(0);
    double* area = areas->GetPointer(0);
    // SetSurface stores the points as doubles.
    const double* xyz = static_cast<const double*>(this->GetPoints()->GetData()->GetVoidPointer(0));

    // Each triangle's own values side by side (their fresh pages are faulted in by the threads
    // too); the point areas then gather them in triangle order, as one sweep adds them.
    std::vector<double> twiceAreas(static_cast<std::size_t>(m));
#pragma omp parallel for schedule(static) if (m >= ParallelCells)
    for (vtkIdType t = 0; t < m; ++t) {
        const vtkIdType* p = tri + 3 * t;
        Vec3 x[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = {xyz[3 * p[k]], xyz[3 * p[k] + 1], xyz[3 * p[k] + 2]};
        }
        const Vec3 e[3] = {Sub(x[2], x[1]), Sub(x[0], x[2]), Sub(x[1], x[0])};
        const Vec3 normal = Cross(e[1], e[2]);
        const double twiceArea = Norm(normal);
        const double longest = std::max({Dot(e[0], e[0]), Dot(e[1], e[1]), Dot(e[2], e[2])});
        const bool degenerate = !(twiceArea > DegenerateRatio * longest);
        for (int k = 0; k < 3; ++k) {
            // Corner k sees x(k+1) - x(k) = e(k+2) and x(k+2) - x(k) = -e(k+1).
            const Vec3& a = e[(k + 2) % 3];
            const Vec3& b = e[(k + 1) % 3];
            const double c = degenerate ? 0.0 : -0.5 * Dot(a, b) / twiceArea;
            cw[3 * t + k] = c;
            const Vec3 ne = Cross(normal, e[k]);
            for (int d = 0; d < 3; ++d) {
                en[9 * t + 3 * k + d] = ne[d];
                we[9 * t + 3 * k + d] = c * e[k][d];
            }
        }
        twiceAreas[t] = twiceArea;
    }
    for (vtkIdType t = 0; t < m; ++t) {
        const vtkIdType* p = tri + 3 * t;
        for (int k = 0; k < 3; ++k) {
            area[p[k]] += twiceAreas[t] / 6.0;
        }
    }

    // Neighbour lists as compressed rows: every triangle lists its two other corners at each
    // corner; around an interior point each neighbour then appears twice.
    std::vector<vtkIdType> rawOffsets(n + 1, 0);
    for (vtkIdType c = 0; c < 3 * m; ++c) {
        const vtkIdType* p = tri + 3 * (c / 3);
        const int k = static_cast<int>(c % 3);
        rawOffsets[p[k] + 1] += (p[(k + 1) % 3] != p[k]) + (p[(k + 2) % 3] != p[k]);
    }
    for (vtkIdType i = 0; i < n; ++i) {
        rawOffsets[i + 1] += rawOffsets[i];
    }
    // Point ids fit the Laplacian's int indices; the half-size list is much of this step's memory.
    std::vector<int> raw(rawOffsets[n]);
    {
        std::vector<vtkIdType> fill(rawOffsets.begin(), rawOffsets.end() - 1);
        for (vtkIdType c = 0; c < 3 * m; ++c) {
            const vtkIdType* p = tri + 3 * (c / 3);
            const int k = static_cast<int>(c % 3);
            for (int o = 1; o <= 2; ++o) {
                const vtkIdType other = p[(k + o) % 3];
                if (other != p[k]) {
                    raw[fill[p[k]]++] = static_cast<int>(other);
                }
            }
        }
    }

    auto boundary = vtkSmartPointer<vtkBitArray>::New();
    boundary->SetName(morva::filters::BoundaryPointsArrayName);
    boundary->SetNumberOfComponents(1);
    boundary->SetNumberOfTuples(n);

    // Each point's list sorted and its distinct neighbours counted side by side, then written
    // out at their offsets.
    NeighbourWeights& w = this->Weights;
    w.Offsets.assign(n + 1, 0);
    std::vector<char> onBoundary(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n >= ParallelCells)
    for (vtkIdType i = 0; i < n; ++i) {
        auto first = raw.begin() + rawOffsets[i];
        auto last = raw.begin() + rawOffsets[i + 1];
        std::sort(first, last);
        bool open = first == last; // a point in no triangle counts as boundary
        vtkIdType distinct = 0;
        for (auto it = first; it != last;) {
            auto next = std::find_if(it, last, [v = *it](int x) { return x != v; });
            open = open || (next - it == 1);
            ++distinct;
            it = next;
        }
        w.Offsets[i + 1] = distinct;
        onBoundary[i] = open ? 1 : 0;
    }
    for (vtkIdType i = 0; i < n; ++i) {
        w.Offsets[i + 1] += w.Offsets[i];
        boundary->SetValue(i, onBoundary[i]);
    }
    w.Ids.resize(static_cast<std::size_t>(w.Offsets[n]));
#pragma omp parallel for schedule(static) if (n >= ParallelCells)
    for (vtkIdType i = 0; i < n; ++i) {
        std::unique_copy(raw.begin() + rawOffsets[i], raw.begin() + rawOffsets[i + 1], w.Ids.begin() + w.Offsets[i]);
    }
    w.Weights.assign(w.Ids.size(), 0.0);

    auto addWeight = [&w](vtkIdType i, vtkIdType j, double c) {
        auto first = w.Ids.begin() + w.Offsets[i];
        auto last = w.Ids.begin() + w.Offsets[i + 1];
        auto it = std::lower_bound(first, last, j);
        w.Weights[it - w.Ids.begin()] += c;
    };
    for (vtkIdType t = 0; t < m; ++t) {
        const vtkIdType* p = tri + 3 * t;
        for (int k = 0; k < 3; ++k) {
            // The corner k is opposite the edge (k+1, k+2).
            const vtkIdType a = p[(k + 1) % 3];
            const vtkIdType b = p[(k + 2) % 3];
            if (a != b) {
                addWeight(a, b, cw[3 * t + k]);
                addWeight(b, a, cw[3 * t + k]);
            }
        }
    }

    this->GetCellData()->AddArray(edgeNormals);
    this->GetCellData()->AddArray(weightedEdges);
    this->GetCellData()->AddArray(cotWeights);
    this->GetPointData()->AddArray(areas);
    this->GetPointData()->AddArray(boundary);
}

void vtkLaplacianPolyData::ComputeLaplacian(bool full)
{
    this->LaplacianValid = false; // until the new matrix is whole (an allocation may throw)
    this->ComputeCotangentData();
    const NeighbourWeights& w = this->Weights;
    const vtkIdType n = this->GetNumberOfPoints();

    // Column i holds the diagonal and the neighbours (all of them, or only those below the
    // diagonal), rows ascending: the compressed form is written in place.
    SparseMatrix& laplacian = this->Laplacian;
    laplacian.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    // Every column is counted, then filled, on its own: side by side.
    int* outer = laplacian.outerIndexPtr();
    outer[0] = 0;
#pragma omp parallel for schedule(static) if (n >= ParallelCells)
    for (vtkIdType i = 0; i < n; ++i) {
        vtkIdType count = 1;
        for (vtkIdType e = w.Offsets[i]; e < w.Offsets[i + 1]; ++e) {
            count += (full || w.Ids[e] > i);
        }
        outer[i + 1] = static_cast<int>(count);
    }
    for (vtkIdType i = 0; i < n; ++i) {
        outer[i + 1] += outer[i];
    }
    laplacian.resizeNonZeros(outer[n]);
    int* inner = laplacian.innerIndexPtr();
    double* values = laplacian.valuePtr();
#pragma omp parallel for schedule(static) if (n >= ParallelCells)
    for (vtkIdType i = 0; i < n; ++i) {
        double diagonal = LaplacianShift;
        for (vtkIdType e = w.Offsets[i]; e < w.Offsets[i + 1]; ++e) {
            diagonal += w.Weights[e];
        }
        int pos = outer[i];
        bool diagonalDone = false;
        for (vtkIdType e = w.Offsets[i]; e < w.Offsets[i + 1]; ++e) {
            const vtkIdType j = w.Ids[e];
            if (!full && j < i) {
                continue;
            }
            if (!diagonalDone && j > i) {
                inner[pos] = static_cast<int>(i);
                values[pos++] = diagonal;
                diagonalDone = true;
            }
            inner[pos] = static_cast<int>(j);
            values[pos++] = -w.Weights[e];
        }
        if (!diagonalDone) {
            inner[pos] = static_cast<int>(i);
            values[pos++] = diagonal;
        }
    }
    this->LaplacianValid = true;
    this->LaplacianFull = full;
}

double vtkLaplacianPolyData::GetMeanEdgeLength()
{
    const vtkIdType m = this->GetNumberOfTriangles();
    if (m == 0) {
        return 0.0;
    }
    vtkPoints* points = this->GetPoints();
    double sum = 0.0;
    for (vtkIdType t = 0; t < m; ++t) {
        const vtkIdType* p = this->TriangleIds.data() + 3 * t;
        Vec3 x[3];
        for (int k = 0; k < 3; ++k) {
            points->GetPoint(p[k], x[k].data());
        }
        sum += Norm(Sub(x[1], x[0])) + Norm(Sub(x[2], x[1])) + Norm(Sub(x[0], x[2]));
    }
    return sum / (3.0 * static_cast<double>(m));
}
