/*
 * Kriging kernel whose distances are measured along a mesh by a VTK filter, between all vertices
 * and the marked ones that carry control points. Assembling picks the carriers' rows out of that
 * vertex-by-control-point matrix, and evaluating multiplies the whole of it by the solved weights,
 * so both share one cached matrix. The cache is tied to the mesh's modification time; a change of
 * mesh, precision or distance type resets that time, and the next assembly or evaluation runs the
 * filter again.
 */
#include "kriging/SurfaceDistanceKernel.h"

#include "kriging/FieldWarp.h"
#include "vtkMORVAFilters/vtkMORVAFiltersArrayNames.h"
#include "vtkMORVAFilters/vtkSurfaceDistance.h"

#include <vtkBitArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cmath>
#include <new>
#include <stdexcept>

namespace morva {

namespace {

// Order from which the copy into the system runs in parallel: 1024 points mean about a million
// entries.
constexpr Eigen::Index kParallelPoints = 1024;

// Null when there is no mesh, no such array or an array of another type; assembly then takes every
// vertex as a carrier.
vtkBitArray* chosenPoints(vtkPolyData* mesh)
{
    if (mesh == nullptr || mesh->GetPointData() == nullptr)
        return nullptr;
    return vtkBitArray::SafeDownCast(mesh->GetPointData()->GetArray(filters::ChosenPointsArrayName));
}

} // namespace

// Nothing is computed yet. Both matrices start empty but not null, so their row counts can be read
// before the filter has run.
SurfaceDistanceKernel::SurfaceDistanceKernel(vtkSmartPointer<vtkPolyData> mesh, unsigned int geoType)
    : m_filter(vtkSmartPointer<vtkSurfaceDistance>::New()), m_mesh(std::move(mesh)),
      m_system(std::make_shared<Eigen::MatrixXd>()), m_evaluationDistances(std::make_shared<Eigen::MatrixXd>())
{
    m_filter->SetDistanceType(static_cast<int>(geoType));
    m_filter->SetInputData(m_mesh);
}

SurfaceDistanceKernel::~SurfaceDistanceKernel() = default;

vtkSurfaceDistance* SurfaceDistanceKernel::filter() const
{
    return m_filter;
}

void SurfaceDistanceKernel::useMesh(const vtkSmartPointer<vtkPolyData>& mesh)
{
    if (mesh == m_mesh)
        return;
    // Needed because the new mesh may be older than the recorded time: with 900 recorded, a mesh
    // last modified at 500 with as many vertices would pass as up to date.
    forgetDistances();
    m_mesh = mesh;
    m_filter->SetInputData(m_mesh);
}

// Only the times are reset, the matrices stay. Zero is older than a mesh's modification time,
// which forces the next update to run the filter.
void SurfaceDistanceKernel::forgetDistances()
{
    m_systemDistanceTime = 0;
    m_evaluationDistanceTime = 0;
}

bool SurfaceDistanceKernel::assemble(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets, Eigen::Index)
{
    clearError();
    const Eigen::Index n = sources.rows();
    if (!m_mesh)
        return fail("The surface-distance kernel has no mesh");
    vtkBitArray* marks = chosenPoints(m_mesh);
    std::vector<vtkIdType> carriers;
    // Carriers are collected in ascending vertex order, so row i of the sources must belong to the
    // i-th marked vertex. Vertices beyond the end of a short mark array count as unmarked.
    for (vtkIdType v = 0; v < m_mesh->GetNumberOfPoints(); ++v)
        if (marks == nullptr || (v < marks->GetNumberOfValues() && marks->GetValue(v) != 0))
            carriers.push_back(v);
    if (static_cast<Eigen::Index>(carriers.size()) != n)
        return fail("The surface-distance kernel has " + std::to_string(n) + " control points for " +
                    std::to_string(carriers.size()) + " carrying vertices of its mesh");
    if (!updateEvaluationDistances())
        return false;
    // The system's rows are the evaluation's rows at the carrying vertices: the surface
    // distances need not be symmetric (the heat method's are not), and only the very same
    // distances make the field reproduce the targets at the control points.
    m_system = std::make_shared<Eigen::MatrixXd>();
    try {
        m_system->resize(n, n);
        adviseHugePages(*m_system);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(FieldWarp::allocationMessage(
            "Failed to allocate enough memory for kriging matrix, number of control points: ", n,
            krigingDoubles(n * n)));
    }
    const Eigen::MatrixXd& all = *m_evaluationDistances;
    Eigen::MatrixXd& system = *m_system;
#pragma omp parallel for schedule(static) if (n >= kParallelPoints)
    // With carriers 2, 5 and 9, entry (1, 0) is the distance from vertex 5 to control point 0.
    // Each thread fills its own columns.
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            system(i, j) = all(carriers[static_cast<std::size_t>(i)], j);
    m_systemDistanceTime = m_evaluationDistanceTime;
    // The nuggets replace the copied diagonal, they are not added to it.
    for (Eigen::Index i = 0; i < n; ++i)
        system(i, i) = nuggets(i);
    return true;
}

bool SurfaceDistanceKernel::updateEvaluationDistances()
{
    const Eigen::Index vertices = m_mesh->GetNumberOfPoints();
    // The row test also catches the empty matrix of a new kernel.
    if (m_mesh->GetMTime() > m_evaluationDistanceTime || m_evaluationDistances->rows() != vertices) {
        m_filter->SetComputeMode(vtkSurfaceDistance::POINTS_TO_CHOSEN);
        m_filter->Update();
        std::shared_ptr<Eigen::MatrixXd> distances = m_filter->GetDistanceMatrix();
        if (!m_filter->GetLastError().empty())
            return fail("The surface distances could not be computed: " + m_filter->GetLastError());
        if (!distances)
            return fail("The surface distances could not be computed");
        // Recorded only after success: a failed run leaves time and matrix as they were, so the
        // next call tries again.
        m_evaluationDistanceTime = m_mesh->GetMTime();
        m_evaluationDistances = distances;
    }
    if (m_evaluationDistances->rows() != vertices)
        return fail("The surface distances cover " + std::to_string(m_evaluationDistances->rows()) +
                    " vertices of a mesh of " + std::to_string(vertices));
    return true;
}

bool SurfaceDistanceKernel::removeControlPoints(const std::vector<Eigen::Index>&,
                                                const std::vector<Eigen::Index>& removed,
                                                const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                                                Eigen::Index driftTerms)
{
    // Clear the marks of the removed points' vertices, then rebuild the system on the
    // remaining ones so that the system, the weights and the distances agree.
    if (vtkBitArray* marks = chosenPoints(m_mesh)) {
        // The vertices are listed before any mark is cleared, since `removed` indexes the control
        // points as they were numbered until now. With marks on 2, 5 and 9, removing 1 clears
        // vertex 5.
        std::vector<vtkIdType> vertexOf;
        for (vtkIdType v = 0; v < marks->GetNumberOfValues(); ++v)
            if (marks->GetValue(v) != 0)
                vertexOf.push_back(v);
        for (Eigen::Index i : removed)
            if (static_cast<std::size_t>(i) < vertexOf.size())
                marks->SetValue(vertexOf[static_cast<std::size_t>(i)], 0);
        // Setting values does not advance the array's modification time; this call does, and the
        // mesh's time follows it.
        marks->Modified();
    }
    forgetDistances();
    // `sources` and `nuggets` must already be without the removed points, or the count of carriers
    // will not match.
    return assemble(sources, nuggets, driftTerms);
}

// Nothing to do ahead: evaluation brings the distances up to date itself.
void SurfaceDistanceKernel::prepare(const Eigen::MatrixXd&, const Eigen::MatrixXd&, bool)
{
}

bool SurfaceDistanceKernel::evaluate(const Eigen::MatrixXd& points, Eigen::Index pointsFirst, Eigen::MatrixXd& result,
                                     Eigen::Index resultFirst, Eigen::Index, bool, const Eigen::MatrixXd& weights)
{
    clearError();
    if (!m_mesh)
        return fail("The surface-distance kernel has no mesh");
    const Eigen::Index vertices = m_mesh->GetNumberOfPoints();
    // The surface kernel is known only at the mesh's vertices: the rows must be exactly those.
    if (points.rows() - pointsFirst != vertices || result.rows() - resultFirst != vertices)
        return fail("The surface-distance kernel evaluates only the " + std::to_string(vertices) +
                    " vertices of its mesh");
    if (!updateEvaluationDistances())
        return false;
    // One row of weights per control point and no rows for drift terms: 8 rows against 7 columns
    // are refused.
    if (m_evaluationDistances->cols() != weights.rows())
        return fail("The surface distances do not match the solved control points");
    // The product is a displacement added to the points: for 100 vertices, 7 control points and 3
    // coordinates, 100 x 7 times 7 x 3 gives 100 x 3.
    const Eigen::MatrixXd field = (*m_evaluationDistances) * weights;
    result.block(resultFirst, 0, vertices, result.cols()) =
        points.block(pointsFirst, 0, vertices, points.cols()) + field;
    return true;
}

// The evaluation distances are kept, so evaluating still works after the system is gone.
void SurfaceDistanceKernel::release()
{
    // Drop only our reference: the filter keeps its own cache.
    m_system = std::make_shared<Eigen::MatrixXd>();
    m_systemDistanceTime = 0;
}

void SurfaceDistanceKernel::setGeoPrecision(double precision)
{
    const double current = m_filter->GetPrecision();
    // NaN on either side counts as a change, so the distances are then computed anew.
    if (std::isnan(precision) || std::isnan(current) || current != precision) {
        m_filter->SetPrecision(precision);
        forgetDistances();
    }
}

void SurfaceDistanceKernel::setGeoType(unsigned int geoType)
{
    if (m_filter->GetDistanceType() != static_cast<int>(geoType)) {
        m_filter->SetDistanceType(static_cast<int>(geoType));
        // The mesh's time does not move when a filter setting does, so the cache must be dropped
        // by hand.
        forgetDistances();
    }
}

} // namespace morva
