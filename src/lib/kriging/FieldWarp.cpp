#include "kriging/FieldWarp.h"

#include "kriging/DenseLuSolver.h"

#include <vtkBitArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#ifdef MORVA_KRIGING_WITH_SURFACE
#include "vtkMORVAFilters/vtkSurfaceDistance.h"
#endif

#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace morva {

namespace {

const char* const kChosenPointsArray = "_geodesic_chosenpoints";

// Below this reciprocal condition number (of the equilibrated system) the weights would
// carry fewer than about four significant digits: the control points are (nearly) coincident
// without a nugget, or the drift is undetermined.
constexpr double kMinReciprocalCondition = 1e-12;

// Below this many control points the O(N^2) loops are too short to pay for waking the threads.
constexpr Eigen::Index kParallelPoints = 1024;

// A new system matrix is written once per set-up; on 4 KiB pages that first touch costs a
// page fault every 512 doubles, which dominates the assembly. Ask for huge pages instead.
void adviseHugePages(Eigen::MatrixXd& m)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(m.size());
    if (bytes < 4 * huge)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(m.data());
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a hint: failure is harmless
#else
    (void)m;
#endif
}

std::size_t doubles(Eigen::Index count)
{
    return sizeof(double) * static_cast<std::size_t>(count);
}

vtkBitArray* chosenPoints(vtkPolyData* mesh)
{
    if (mesh == nullptr || mesh->GetPointData() == nullptr)
        return nullptr;
    return vtkBitArray::SafeDownCast(mesh->GetPointData()->GetArray(kChosenPointsArray));
}

} // namespace

std::string FieldWarp::allocationMessage(const std::string& what, Eigen::Index controlPoints, std::size_t bytes)
{
    std::ostringstream out;
    out << what << controlPoints << ", required memory at least: " << (bytes >> 20) << " MB.";
    return out.str();
}

FieldWarp::FieldWarp(MatrixPtr source, MatrixPtr target, ArrayPtr nuggets, vtkSmartPointer<vtkPolyData> mesh,
                     unsigned int geoType)
    : m_target(std::move(target))
    , m_source(std::move(source))
    , m_euclideanMatrix(std::make_shared<Eigen::MatrixXd>())
    , m_surfaceMatrix(std::make_shared<Eigen::MatrixXd>())
    , m_solution(std::make_shared<Eigen::MatrixXd>())
    , m_evaluationDistances(std::make_shared<Eigen::MatrixXd>())
    , m_nuggets(std::move(nuggets))
    , m_kernelType(SurfaceKernel)
{
#ifdef MORVA_KRIGING_WITH_SURFACE
    m_filter = vtkSmartPointer<vtkSurfaceDistance>::New();
    m_filter->SetDistanceType(static_cast<int>(geoType));
    m_mesh = mesh;
    m_filter->SetInputData(m_mesh);
#else
    (void)mesh;
    (void)geoType;
    throw std::runtime_error("FieldWarp: this build has no surface-distance kernel");
#endif
    checkCtrlPtSizes();
}

FieldWarp::FieldWarp(MatrixPtr source, MatrixPtr target, ArrayPtr nuggets, bool interpolateDisplacement,
                     bool useDrift)
    : m_target(std::move(target))
    , m_source(std::move(source))
    , m_euclideanMatrix(std::make_shared<Eigen::MatrixXd>())
    , m_surfaceMatrix(std::make_shared<Eigen::MatrixXd>())
    , m_solution(std::make_shared<Eigen::MatrixXd>())
    , m_evaluationDistances(std::make_shared<Eigen::MatrixXd>())
    , m_nuggets(std::move(nuggets))
{
    checkCtrlPtSizes();
    m_useDrift = useDrift;
    m_interpolateDisplacement = interpolateDisplacement && !useDrift;
}

FieldWarp::~FieldWarp() = default;

vtkSurfaceDistance* FieldWarp::surfaceDistanceFilter() const
{
#ifdef MORVA_KRIGING_WITH_SURFACE
    return m_filter;
#else
    return nullptr;
#endif
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool FieldWarp::setCtrlPt(MatrixPtr source, MatrixPtr target)
{
    m_state = NotAssembled;
    m_source = std::move(source);
    m_target = std::move(target);
    return setUp();
}

bool FieldWarp::setCtrlPt(MatrixPtr source, MatrixPtr target, ArrayPtr nuggets)
{
    m_state = NotAssembled;
    m_source = std::move(source);
    m_target = std::move(target);
    m_nuggets = std::move(nuggets);
    return setUp();
}

bool FieldWarp::setCtrlPt(MatrixPtr source, MatrixPtr target, ArrayPtr nuggets, vtkSmartPointer<vtkPolyData> mesh)
{
    m_state = NotAssembled;
    m_source = std::move(source);
    m_target = std::move(target);
    m_nuggets = std::move(nuggets);
    useMesh(mesh);
    return setUp();
}

bool FieldWarp::setCtrlPt(MatrixPtr source, MatrixPtr target, vtkSmartPointer<vtkPolyData> mesh)
{
    m_state = NotAssembled;
    m_source = std::move(source);
    m_target = std::move(target);
    useMesh(mesh);
    return setUp();
}

void FieldWarp::useMesh(const vtkSmartPointer<vtkPolyData>& mesh)
{
    if (mesh == m_mesh)
        return;
    m_systemDistanceTime = 0;
    m_evaluationDistanceTime = 0;
    m_mesh = mesh;
#ifdef MORVA_KRIGING_WITH_SURFACE
    if (m_filter)
        m_filter->SetInputData(m_mesh);
#endif
}

bool FieldWarp::setUp()
{
    m_evaluator.clear();
    if (!checkCtrlPtSizes())
        return false;
    allocateSystem();
    if (m_kernelType == EuclideanKernel) {
        computeEuclideanKrigingMatrix();
    } else if (m_kernelType == SurfaceKernel) {
        if (!computeSurfaceKrigingMatrix())
            return false;
    }
    findIdenticalCtrlPt();
    if (!autoRemoveIdenticalCtrlPt())
        return false;
    addDriftTerms();
    m_state = Assembled;
    return true;
}

bool FieldWarp::checkCtrlPtSizes()
{
    if (!m_source || !m_target || m_source->rows() != m_target->rows() || m_source->cols() != m_target->cols())
        return false;
    m_n = m_source->rows();
    m_d = m_source->cols();
    m_k = m_d + 1;
    m_state = NotAssembled;
    if (!m_nuggets)
        m_nuggets = std::make_shared<Eigen::ArrayXd>();
    if (m_nuggets->size() != m_n) {
        // A nugget list of another length is discarded whole: it cannot be matched to points.
        m_nuggets->resize(m_n);
        m_nuggets->setZero();
    }
    return true;
}

void FieldWarp::allocateSystem()
{
    const Eigen::Index kp = driftTerms();
    const Eigen::Index size = m_n + kp;
    const std::size_t vectorBytes = doubles(m_n * m_d + kp * m_d);
    // Release what the previous system held before asking for the new one.
    m_euclideanMatrix = std::make_shared<Eigen::MatrixXd>();
    m_solution = std::make_shared<Eigen::MatrixXd>();
    try {
        m_rhs.resize(size, m_d);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage(
            "Failed to allocate enough memory for control points vector in kriging, number of control points: ",
            m_n, vectorBytes));
    }
    try {
        m_solution->resize(size, m_d);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage(
            "Failed to allocate enough memory for solution matrix, number of control points: ", m_n, vectorBytes));
    }
    try {
        m_euclideanMatrix->resize(size, size);
        adviseHugePages(*m_euclideanMatrix);
    } catch (const std::bad_alloc&) {
        const std::size_t bytes = doubles(m_n * m_n + kp * (kp + 2 * m_n) + (m_kernelType == SurfaceKernel ? m_n * m_n : 0));
        throw std::runtime_error(allocationMessage(
            "Failed to allocate enough memory for kriging matrix, number of control points: ", m_n, bytes));
    }
    fillRightHandSide();
    m_state = NotAssembled;
}

void FieldWarp::fillRightHandSide()
{
    m_rhs.resize(m_n + driftTerms(), m_d);
    if (m_interpolateDisplacement)
        m_rhs.topRows(m_n) = *m_target - *m_source;
    else
        m_rhs.topRows(m_n) = *m_target;
    m_rhs.bottomRows(driftTerms()).setZero();
}

void FieldWarp::computeEuclideanKrigingMatrix()
{
    const Eigen::MatrixXd& s = *m_source;
    Eigen::MatrixXd& m = *m_euclideanMatrix;
    const Eigen::Index n = m_n;
    // Column by column (contiguous in memory); every distance is computed the same way from
    // either end, so the matrix is exactly symmetric.
#pragma omp parallel for schedule(static) if (n >= kParallelPoints)
    for (Eigen::Index j = 0; j < n; ++j) {
        auto column = m.col(j).head(n);
        column.setZero();
        for (Eigen::Index d = 0; d < m_d; ++d)
            column.array() += (s.col(d).array() - s(j, d)).square();
        column = column.cwiseSqrt();
        column(j) = (*m_nuggets)(j);
    }
}

bool FieldWarp::computeSurfaceKrigingMatrix()
{
#ifdef MORVA_KRIGING_WITH_SURFACE
    if (!m_mesh || !m_filter)
        return false;
    vtkBitArray* marks = chosenPoints(m_mesh);
    std::vector<vtkIdType> carriers;
    for (vtkIdType v = 0; v < m_mesh->GetNumberOfPoints(); ++v)
        if (marks == nullptr || (v < marks->GetNumberOfValues() && marks->GetValue(v) != 0))
            carriers.push_back(v);
    if (static_cast<Eigen::Index>(carriers.size()) != m_n || !updateEvaluationDistances())
        return false;
    // The system's rows are the evaluation's rows at the carrying vertices: the surface
    // distances need not be symmetric (the heat method's are not), and only the very same
    // distances make the field reproduce the targets at the control points.
    try {
        auto system = std::make_shared<Eigen::MatrixXd>(m_n, m_n);
        adviseHugePages(*system);
        const Eigen::MatrixXd& all = *m_evaluationDistances;
#pragma omp parallel for schedule(static) if (m_n >= kParallelPoints)
        for (Eigen::Index j = 0; j < m_n; ++j)
            for (Eigen::Index i = 0; i < m_n; ++i)
                (*system)(i, j) = all(carriers[static_cast<std::size_t>(i)], j);
        m_surfaceMatrix = system;
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage(
            "Failed to allocate enough memory for kriging matrix, number of control points: ", m_n, doubles(m_n * m_n)));
    }
    m_systemDistanceTime = m_evaluationDistanceTime;
    for (Eigen::Index i = 0; i < m_n; ++i)
        (*m_surfaceMatrix)(i, i) = (*m_nuggets)(i);
    return true;
#else
    return false;
#endif
}

bool FieldWarp::updateEvaluationDistances()
{
#ifdef MORVA_KRIGING_WITH_SURFACE
    const Eigen::Index vertices = m_mesh->GetNumberOfPoints();
    if (m_mesh->GetMTime() > m_evaluationDistanceTime || m_evaluationDistances->rows() != vertices) {
        m_filter->SetComputeMode(vtkSurfaceDistance::POINTS_TO_CHOSEN);
        m_filter->Update();
        std::shared_ptr<Eigen::MatrixXd> distances = m_filter->GetDistanceMatrix();
        if (!m_filter->GetLastError().empty() || !distances)
            return false;
        m_evaluationDistanceTime = m_mesh->GetMTime();
        m_evaluationDistances = distances;
    }
    return m_evaluationDistances->rows() == vertices;
#else
    return false;
#endif
}

void FieldWarp::findIdenticalCtrlPt()
{
    if (m_kernelType == SurfaceKernel)
        computeEuclideanKrigingMatrix();
    m_identicalCtrlPt.clear();
    const Eigen::MatrixXd& m = *m_euclideanMatrix;
    const double threshold = duplicationThreshold;
    const Eigen::Index n = m_n;
    std::vector<std::vector<int>> found(static_cast<std::size_t>(omp_get_max_threads()));
    // Pair (i, j), i < j, read in column j: i is the earlier point of the pair.
#pragma omp parallel for schedule(dynamic, 16) if (n >= kParallelPoints)
    for (Eigen::Index j = 1; j < n; ++j) {
        std::vector<int>& mine = found[static_cast<std::size_t>(omp_get_thread_num())];
        for (Eigen::Index i = 0; i < j; ++i)
            if (m(i, j) <= threshold)
                mine.push_back(static_cast<int>(i));
    }
    for (const std::vector<int>& list : found)
        m_identicalCtrlPt.insert(list.begin(), list.end());
}

bool FieldWarp::autoRemoveIdenticalCtrlPt()
{
    if (m_identicalCtrlPt.empty())
        return true;
    if (!autoRemoveCtrlPtDuplication) {
        throw std::runtime_error(std::string("Error, the Source Control-Point set provided contains one or more "
                                             "duplication. Remove duplication or use autoRemoveCtrlPtDuplication "
                                             "option. ")
                                 + "FieldWarp::autoRemoveIdenticalCtrlPt" + " in " + __FILE__);
    }
    if (m_kernelType == SurfaceKernel) {
        // Clear the marks of the removed points' vertices, then rebuild the system on the
        // remaining ones so that the matrices, the weights and the distances agree.
        vtkBitArray* marks = chosenPoints(m_mesh);
        if (marks != nullptr) {
            std::vector<vtkIdType> vertexOf;
            for (vtkIdType v = 0; v < marks->GetNumberOfValues(); ++v)
                if (marks->GetValue(v) != 0)
                    vertexOf.push_back(v);
            for (int i : m_identicalCtrlPt)
                if (static_cast<std::size_t>(i) < vertexOf.size())
                    marks->SetValue(vertexOf[static_cast<std::size_t>(i)], 0);
            marks->Modified();
        }
        removeIdenticalRows();
        m_systemDistanceTime = 0;
        m_evaluationDistanceTime = 0;
        allocateSystem();
        if (!computeSurfaceKrigingMatrix())
            return false;
        computeEuclideanKrigingMatrix();
        m_identicalCtrlPt.clear();
        return true;
    }
    const Eigen::MatrixXd old = std::move(*m_euclideanMatrix);
    const Eigen::Index removed = static_cast<Eigen::Index>(m_identicalCtrlPt.size());
    removeIdenticalRows();
    try {
        std::vector<Eigen::Index> kept;
        kept.reserve(static_cast<std::size_t>(m_n));
        for (Eigen::Index i = 0; i < m_n + removed; ++i)
            if (m_identicalCtrlPt.count(static_cast<int>(i)) == 0)
                kept.push_back(i);
        const Eigen::Index size = m_n + driftTerms();
        auto compact = std::make_shared<Eigen::MatrixXd>(size, size);
        adviseHugePages(*compact);
        const Eigen::Index n = m_n;
#pragma omp parallel for schedule(static) if (n >= kParallelPoints)
        for (Eigen::Index c = 0; c < n; ++c)
            for (Eigen::Index r = 0; r < n; ++r)
                (*compact)(r, c) = old(kept[static_cast<std::size_t>(r)], kept[static_cast<std::size_t>(c)]);
        m_euclideanMatrix = compact;
        m_solution = std::make_shared<Eigen::MatrixXd>(size, m_d);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(std::string("Bad Alloc creating matrices in ") + "FieldWarp::autoRemoveIdenticalCtrlPt"
                                 + " in " + __FILE__);
    }
    fillRightHandSide();
    return true;
}

void FieldWarp::removeIdenticalRows()
{
    try {
        const Eigen::Index n = m_n - static_cast<Eigen::Index>(m_identicalCtrlPt.size());
        auto source = std::make_shared<Eigen::MatrixXd>(n, m_d);
        auto target = std::make_shared<Eigen::MatrixXd>(n, m_d);
        auto nuggets = std::make_shared<Eigen::ArrayXd>(n);
        Eigen::Index row = 0;
        for (Eigen::Index i = 0; i < m_n; ++i) {
            if (m_identicalCtrlPt.count(static_cast<int>(i)) != 0)
                continue;
            source->row(row) = m_source->row(i);
            target->row(row) = m_target->row(i);
            (*nuggets)(row) = (*m_nuggets)(i);
            ++row;
        }
        m_source = source;
        m_target = target;
        m_nuggets = nuggets;
        m_n = n;
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(std::string("Bad Alloc creating matrices in ") + "FieldWarp::autoRemoveIdenticalCtrlPt"
                                 + " in " + __FILE__);
    }
}

void FieldWarp::addDriftTerms()
{
    if (!m_useDrift)
        return;
    Eigen::MatrixXd& m = *m_euclideanMatrix;
    m.block(0, m_n, m_n, 1).setOnes();
    m.block(0, m_n + 1, m_n, m_d) = *m_source;
    m.block(m_n, 0, 1, m_n).setOnes();
    m.block(m_n + 1, 0, m_d, m_n) = m_source->transpose();
    m.block(m_n, m_n, m_k, m_k).setZero();
}

// ---------------------------------------------------------------------------------------------
// Solve

bool FieldWarp::solve()
{
    if (m_state != Assembled)
        return m_state == Solved;
    const bool surface = m_kernelType == SurfaceKernel;
    try {
        // Both matrices are rebuilt at every set-up, so they are factorised in place.
        Eigen::MatrixXd& system = surface ? *m_surfaceMatrix : *m_euclideanMatrix;
        if (system.rows() != m_rhs.rows() || system.cols() != m_rhs.rows()) {
            m_state = NotAssembled;
            return false;
        }
        *m_solution = m_rhs;
        const DenseLuSolver::Result lu = DenseLuSolver::solveInPlace(system, *m_solution);
        const bool finite = m_solution->allFinite();
        if (!lu.factorised || !(lu.reciprocalCondition >= kMinReciprocalCondition) || !finite) {
            m_state = NotAssembled;
            m_solution->setZero();
            std::ostringstream out;
            out << "The kriging system is singular or badly conditioned (reciprocal condition number "
                << (lu.factorised ? lu.reciprocalCondition : 0.0) << "), number of control points: " << m_n
                << ". Coincident control points need a nugget or duplicate removal";
            if (m_useDrift)
                out << "; the drift needs at least " << m_k << " control points, not all in one plane";
            out << ".";
            throw std::runtime_error(out.str());
        }
        m_reciprocalCondition = lu.reciprocalCondition;
        if (!surface)
            m_evaluator.build(*m_source, *m_solution, m_useDrift);
    } catch (const std::bad_alloc&) {
        m_state = NotAssembled;
        const Eigen::Index size = m_rhs.rows();
        throw std::runtime_error(allocationMessage(
            "Failed to allocate enough memory for kriging matrix, number of control points: ", m_n,
            doubles(size * size)));
    }
    m_state = Solved;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

bool FieldWarp::transform(MatrixPtr points, MatrixPtr result)
{
    if (!points || !result)
        return false;
    if (points->rows() > std::numeric_limits<int>::max())
        return false;
    return transform(points, result, 0, 0, static_cast<int>(points->rows()));
}

bool FieldWarp::transform(MatrixPtr points, MatrixPtr result, int pointsFirstRow, int resultFirstRow, int count)
{
    if (m_state != Solved || !points || !result)
        return false;
    if (points->cols() != m_d || result->cols() != m_d || pointsFirstRow < 0 || resultFirstRow < 0 || count < 0)
        return false;
    if (points->rows() < Eigen::Index(pointsFirstRow) + count || result->rows() < Eigen::Index(resultFirstRow) + count)
        return false;
    try {
        // Probe for the per-thread evaluation buffers before starting the parallel loop.
        std::vector<double> probe(static_cast<std::size_t>(omp_get_max_threads()) * static_cast<std::size_t>(m_n + driftTerms()));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage(
            "Failed to allocate enough memory for transformation matrix, number of control points: ", m_n,
            doubles(Eigen::Index(omp_get_max_threads()) * (m_n + driftTerms()))));
    }
    if (m_kernelType == SurfaceKernel)
        return transformSurface(*points, *result, pointsFirstRow, resultFirstRow);
    m_evaluator.evaluate(*points, pointsFirstRow, *result, resultFirstRow, count, m_interpolateDisplacement);
    return true;
}

bool FieldWarp::transformSurface(const Eigen::MatrixXd& points, Eigen::MatrixXd& result, Eigen::Index pointsFirstRow,
                                 Eigen::Index resultFirstRow)
{
#ifdef MORVA_KRIGING_WITH_SURFACE
    if (!m_mesh || !m_filter)
        return false;
    const Eigen::Index vertices = m_mesh->GetNumberOfPoints();
    // The surface kernel is known only at the mesh's vertices: the rows must be exactly those.
    if (points.rows() - pointsFirstRow != vertices || result.rows() - resultFirstRow != vertices)
        return false;
    if (!updateEvaluationDistances())
        return false;
    if (m_evaluationDistances->rows() != vertices || m_evaluationDistances->cols() != m_solution->rows())
        return false;
    auto out = result.block(resultFirstRow, 0, vertices, m_d);
    const Eigen::MatrixXd field = (*m_evaluationDistances) * (*m_solution);
    out = points.block(pointsFirstRow, 0, vertices, m_d) + field;
    return true;
#else
    (void)points;
    (void)result;
    (void)pointsFirstRow;
    (void)resultFirstRow;
    return false;
#endif
}

// ---------------------------------------------------------------------------------------------
// Settings of the surface kernel

void FieldWarp::setGeoPrecision(double precision)
{
#ifdef MORVA_KRIGING_WITH_SURFACE
    if (!m_filter)
        return;
    const double current = m_filter->GetPrecision();
    if (std::isnan(precision) || std::isnan(current) || current != precision) {
        m_filter->SetPrecision(precision);
        m_systemDistanceTime = 0;
        m_evaluationDistanceTime = 0;
    }
#else
    (void)precision;
#endif
}

void FieldWarp::setGeoType(unsigned int geoType)
{
#ifdef MORVA_KRIGING_WITH_SURFACE
    if (!m_filter)
        return;
    if (m_filter->GetDistanceType() != static_cast<int>(geoType)) {
        m_filter->SetDistanceType(static_cast<int>(geoType));
        m_systemDistanceTime = 0;
        m_evaluationDistanceTime = 0;
    }
#else
    (void)geoType;
#endif
}

void FieldWarp::reset()
{
    m_euclideanMatrix = std::make_shared<Eigen::MatrixXd>();
    // Drop only our reference: the filter keeps its own cache.
    m_surfaceMatrix = std::make_shared<Eigen::MatrixXd>();
    m_systemDistanceTime = 0;
    m_evaluator.clear();
    m_state = NotAssembled;
}

} // namespace morva
