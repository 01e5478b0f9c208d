/*
 * Drives a surface distance run from the input polydata to the output arrays and distance matrix.
 * RequestData copies the input into the Laplacian object, settles the heat time step if needed,
 * brings the cache of the chosen method up to date, then fills either a per-point map or a matrix
 * sized by the compute mode. The order matters: the caches depend on the copied geometry, and the
 * heat cache also on the settled step. Fail puts every error it handles into the same state, and
 * the setters mark the filter modified only on a real change, so that repeating a value does not
 * trigger a new run.
 */
#include "vtkMORVAFilters/vtkSurfaceDistance.h"

#include "vtkMORVAFilters/vtkLaplacianPolyData.h"
#include "vtkMORVAFilters/vtkSurfaceDistanceInternals.h"

#include <vtkBitArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cmath>
#include <new>
#include <sstream>

vtkStandardNewMacro(vtkSurfaceDistance);

// The Laplacian, the matrix and the internals exist from the start, so PrintSelf and Fail can
// dereference them before any run.
vtkSurfaceDistance::vtkSurfaceDistance()
    : Laplacian(vtkSmartPointer<vtkLaplacianPolyData>::New()), DistanceMatrix(std::make_shared<Eigen::MatrixXd>()),
      Internal(new Internals)
{
    this->SetNumberOfInputPorts(1);
    this->SetNumberOfOutputPorts(1);
}

// Defined here, where Internals is a complete type: the unique_ptr in the header cannot delete a
// type that is only declared.
vtkSurfaceDistance::~vtkSurfaceDistance() = default;

vtkLaplacianPolyData* vtkSurfaceDistance::GetLaplacianPolyData() const
{
    return this->Laplacian;
}

void vtkSurfaceDistance::SetTimeStep(double step)
{
    if (this->TimeStep != step) {
        this->TimeStep = step;
        this->Modified();
    }
}

void vtkSurfaceDistance::SetBoundaryConditionBlend(double blend)
{
    if (this->BoundaryConditionBlend != blend) {
        this->BoundaryConditionBlend = blend;
        this->Modified();
    }
}

// Compares the pointers, not the ids: editing the same list in place does not mark the filter
// modified, so the caller has to call Modified itself.
void vtkSurfaceDistance::SetSources(vtkIdList* sources)
{
    if (this->Sources != sources) {
        this->Sources = sources;
        this->Modified();
    }
}

void vtkSurfaceDistance::SetDistanceType(int type)
{
    if (this->DistanceType != type) {
        this->DistanceType = type;
        this->Modified();
    }
}

void vtkSurfaceDistance::SetComputeMode(int mode)
{
    if (this->ComputeMode != mode) {
        this->ComputeMode = mode;
        this->Modified();
    }
}

void vtkSurfaceDistance::SetPrecision(double precision)
{
    // A NaN never equals itself, so setting NaN always counts as a change.
    if (!(this->Precision == precision)) {
        this->Precision = precision;
        this->Modified();
    }
}

bool vtkSurfaceDistance::Fail(const std::string& message, bool report)
{
    this->LastError = message;
    // A new empty matrix rather than a resize: callers still holding the pointer of an earlier run
    // keep its values.
    this->DistanceMatrix = std::make_shared<Eigen::MatrixXd>();
    this->Internal->DistanceMatrixFromRun = false;
    if (report) {
        vtkErrorMacro(<< message);
    }
    // Always false, so callers can return the call directly; in RequestData it converts to 0,
    // VTK's failure value.
    return false;
}

bool vtkSurfaceDistance::AllocateDistances(Eigen::Index rows, Eigen::Index cols)
{
    try {
        // The entries are uninitialised until a distance computation fills them.
        this->DistanceMatrix = std::make_shared<Eigen::MatrixXd>(rows, cols);
        this->Internal->DistanceMatrixFromRun = true;
        return true;
    } catch (const std::bad_alloc&) {
        std::ostringstream msg;
        // The size is multiplied in doubles, which cannot overflow as an integer product could:
        // 50000 x 50000 gives about 19073 MB.
        msg << "Not enough memory for a " << rows << " x " << cols << " distance matrix ("
            << (8.0 * static_cast<double>(rows) * static_cast<double>(cols)) / (1024.0 * 1024.0) << " MB).";
        return this->Fail(msg.str());
    }
}

// Lists the marked points in ascending id order. A missing array is no error: present is then
// false and RequestData falls back to all pairs.
bool vtkSurfaceDistance::CollectChosenPoints(vtkPolyData* input, bool& present, std::vector<vtkIdType>& chosen)
{
    chosen.clear();
    // Read from the input because the Laplacian's copy takes over only points and polygons. An
    // array of another type than vtkBitArray counts as missing.
    vtkBitArray* bits =
        vtkBitArray::SafeDownCast(input->GetPointData()->GetAbstractArray(morva::filters::ChosenPointsArrayName));
    present = bits != nullptr;
    if (!bits) {
        return true;
    }
    const vtkIdType n = this->Laplacian->GetNumberOfPoints();
    // The loop below reads one value per surface point, so a shorter array would be read past its
    // end.
    if (bits->GetNumberOfTuples() != n || bits->GetNumberOfComponents() != 1) {
        std::ostringstream msg;
        msg << "The point array \"" << morva::filters::ChosenPointsArrayName << "\" has " << bits->GetNumberOfTuples()
            << " tuples of " << bits->GetNumberOfComponents() << " components for a surface of " << n << " points.";
        return this->Fail(msg.str());
    }
    for (vtkIdType i = 0; i < n; ++i) {
        if (bits->GetValue(i)) {
            chosen.push_back(i);
        }
    }
    return true;
}

// Chooses the step of the next heat run. A positive user step wins; otherwise a mean edge length
// of 0.5 gives 0.25. With no positive user step, an earlier effective step stays in force until
// the input changes.
void vtkSurfaceDistance::SettleTimeStep()
{
    if (this->TimeStep > 0.0) {
        this->EffectiveTimeStep = this->TimeStep;
    } else if (!(this->EffectiveTimeStep > 0.0) || this->Internal->InputChangedSinceStep) {
        const double h = this->Laplacian->GetMeanEdgeLength();
        this->EffectiveTimeStep = h * h;
    }
    this->Internal->InputChangedSinceStep = false;
}

int vtkSurfaceDistance::RequestData(vtkInformation*, vtkInformationVector** inputVector,
                                    vtkInformationVector* outputVector)
{
    vtkPolyData* input = vtkPolyData::GetData(inputVector[0]);
    vtkPolyData* output = vtkPolyData::GetData(outputVector);
    try {
        // Vertices and lines count as cells here, so a surface can pass this test and still fail
        // the triangle test below.
        if (!input || !output || input->GetNumberOfCells() == 0 || input->GetNumberOfPoints() < 3) {
            return this->Fail("The input surface has no cell or fewer than 3 points.", false);
        }
        if (this->ComputeMode == SOURCE_MAP && (!this->Sources || this->Sources->GetNumberOfIds() == 0)) {
            return this->Fail("ComputeForSource set to true, but no sources were specified, aborting.");
        }

        // The copy advances the Laplacian object's time whenever the input is new or modified.
        const vtkMTimeType copyTime = this->Laplacian->GetMTime();
        this->Laplacian->SetSurface(input);
        if (this->Laplacian->GetMTime() != copyTime) {
            // Stays raised through spectral runs, which do not settle a step, so the next heat run
            // still learns of the change.
            this->Internal->InputChangedSinceStep = true;
        }
        const vtkIdType n = this->Laplacian->GetNumberOfPoints();
        if (this->Laplacian->GetNumberOfTriangles() == 0) {
            return this->Fail("The input surface has no triangles: surface distances are undefined.");
        }
        const bool heat = this->DistanceType == HEAT;
        if (heat) {
            this->SettleTimeStep();
        }
        if (!(heat ? this->EnsureHeat() : this->EnsureSpectral())) {
            return 0;
        }
        // A recopy of unchanged geometry keeps the caches but drops the arrays: rebuild them.
        this->Laplacian->GetLaplacian(!heat);

        // Has to follow GetLaplacian, or the cotangent arrays could be missing from the output.
        // The arrays are shared, but the map added later enters only the output's own point data.
        output->ShallowCopy(this->Laplacian);

        if (this->ComputeMode == SOURCE_MAP) {
            std::vector<vtkIdType> sources;
            // Ids outside the surface are dropped: with 100 points, the list -1, 5, 100 leaves
            // only 5.
            for (vtkIdType k = 0; k < this->Sources->GetNumberOfIds(); ++k) {
                const vtkIdType id = this->Sources->GetId(k);
                if (id >= 0 && id < n) {
                    sources.push_back(id);
                }
            }
            if (sources.empty()) {
                return this->Fail("No source id lies on the surface.", false);
            }
            auto map = vtkSmartPointer<vtkDoubleArray>::New();
            map->SetName(morva::filters::HeatDistanceMapArrayName);
            map->SetNumberOfComponents(1);
            map->SetNumberOfTuples(n);
            if (heat) {
                if (!this->ComputeHeatMap(sources, map->GetPointer(0))) {
                    return 0;
                }
            } else {
                // The spectral map is one n x 1 column, measured from the first valid source. Its
                // values lie contiguously, so they can be copied straight into the array.
                if (!this->AllocateDistances(n, 1) ||
                    !this->ComputeSpectralDistances({sources.front()}, *this->DistanceMatrix)) {
                    return 0;
                }
                std::copy(this->DistanceMatrix->data(), this->DistanceMatrix->data() + n, map->GetPointer(0));
            }
            output->GetPointData()->AddArray(map);
            this->LastError.clear();
            return 1;
        }

        bool present = false;
        std::vector<vtkIdType> chosen;
        if (this->ComputeMode == CHOSEN_PAIRS || this->ComputeMode == POINTS_TO_CHOSEN) {
            if (!this->CollectChosenPoints(input, present, chosen)) {
                return 0;
            }
        }
        if (present) {
            const auto c = static_cast<Eigen::Index>(chosen.size());
            // With 3 of 100 points marked, the matrix is 3 x 3 for chosen pairs and 100 x 3 for
            // points to chosen.
            if (!this->AllocateDistances(this->ComputeMode == CHOSEN_PAIRS ? c : n, c)) {
                return 0;
            }
            // Must return here: further down an empty list goes with the n x n matrix of all
            // points, not with an empty selection.
            if (chosen.empty()) {
                this->LastError.clear();
                return 1;
            }
        } else if (!this->AllocateDistances(n, n)) {
            return 0;
        }
        const bool done = heat ? this->ComputeHeatDistances(chosen, *this->DistanceMatrix)
                               : this->ComputeSpectralDistances(chosen, *this->DistanceMatrix);
        if (!done) {
            return 0;
        }
        // A single NaN or infinity turns the whole run into a failure, so no partly usable matrix
        // is handed out.
        if (!this->DistanceMatrix->allFinite()) {
            return this->Fail("The surface distances are not finite: the surface is probably degenerate.");
        }
        this->LastError.clear();
        return 1;
    } catch (const std::bad_alloc&) {
        // This handler comes before the one for std::exception, which is a base of bad_alloc and
        // would otherwise catch it first.
        std::ostringstream msg;
        msg << "Not enough memory for the surface distances of a surface of " << this->Laplacian->GetNumberOfPoints()
            << " points.";
        return this->Fail(msg.str());
    } catch (const std::exception& e) {
        return this->Fail(std::string("Surface distances failed: ") + e.what());
    }
}

void vtkSurfaceDistance::PrintSelf(ostream& os, vtkIndent indent)
{
    this->Superclass::PrintSelf(os, indent);
    // The check compares d(i, j) with d(j, i), so it needs a square matrix; points-to-chosen
    // results are usually skipped.
    if (!this->Internal->DistanceMatrixFromRun || this->DistanceMatrix->rows() != this->DistanceMatrix->cols()) {
        return;
    }
    const Eigen::MatrixXd& d = *this->DistanceMatrix;
    const Eigen::Index p = d.rows();
    long long selfDistances = 0, nonPositive = 0, asymmetric = 0, violations = 0;
    for (Eigen::Index i = 0; i < p; ++i) {
        for (Eigen::Index j = 0; j < p; ++j) {
            if (i == j) {
                selfDistances += d(i, j) != 0.0;
            } else {
                nonPositive += d(i, j) <= 0.0;
                // Exact comparison over ordered pairs: one asymmetric pair counts twice, and a
                // rounding difference is enough.
                asymmetric += d(i, j) != d(j, i);
            }
            // Every ordered pair, a point with itself included: a self distance larger than a
            // round trip through another point is a violation too.
            if (p < 200) {
                // Cubic cost, hence the limit: 199 points already take about 7.9 million steps.
                // With d(i, j) = 5 and 2 for both legs through k, 5 > 4 counts as one violation,
                // and the reversed pair adds another if the matrix is symmetric.
                for (Eigen::Index k = 0; k < p; ++k) {
                    violations += (k != i && k != j && d(i, j) > d(i, k) + d(k, j));
                }
            }
        }
    }
    os << "Distance metric check:" << endl;
    os << "# of points with non-zero distance to themselves: " << selfDistances << endl;
    os << "# of non-positive distances (for distinct points): " << nonPositive << endl;
    os << "# of assymetric distances: " << asymmetric << endl;
    if (p < 200) {
        os << "# of triangle inequality violations: " << violations << endl;
    } else {
        os << "# of triangle inequality violations was not checked - the number of points is too "
              "high, it would take long."
           << endl;
    }
}
