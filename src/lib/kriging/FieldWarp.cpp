#include "kriging/FieldWarp.h"

#include "kriging/DenseLuSolver.h"
#include "kriging/DriftCholeskySolver.h"
#include "kriging/EuclideanDistanceKernel.h"
#include "kriging/ImplicitDistanceSolver.h"
#include "kriging/ImplicitDriftSolver.h"
#include "kriging/KrylovDistanceSolver.h"
#include "kriging/PointKdTree.h"
#include "kriging/SurfaceDistanceKernel.h"

#include <vtkPolyData.h>

#include <omp.h>

#include <cmath>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace morva {

namespace {

// Below this reciprocal condition number (of the equilibrated system) the weights would
// carry fewer than about four significant digits: the control points are (nearly) coincident
// without a nugget, or the drift is undetermined.
constexpr double kMinReciprocalCondition = 1e-12;

// Below this many control points the duplicate search is too short to pay for waking the threads.
constexpr Eigen::Index kParallelPoints = 1024;

// Coordinates beyond this make distances (sums of squares) overflow.
constexpr double kLargestCoordinate = 1e150;

const char* backendName(DenseLuSolver::Backend backend)
{
    return backend == DenseLuSolver::Backend::Lapack ? "LAPACK" : "Eigen";
}

void checkFiniteRows(const Eigen::MatrixXd& m, const char* what)
{
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            if (!(std::abs(m(i, c)) <= kLargestCoordinate)) {
                std::ostringstream out;
                out << what << " control point " << i << " has the coordinate " << m(i, c)
                    << ": coordinates must be finite and at most " << kLargestCoordinate << " in magnitude";
                throw std::runtime_error(out.str());
            }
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
    : m_target(std::move(target)), m_source(std::move(source)), m_solution(std::make_shared<Eigen::MatrixXd>()),
      m_nuggets(std::move(nuggets)), m_kernelType(SurfaceKernel)
{
    auto kernel = std::make_unique<SurfaceDistanceKernel>(std::move(mesh), geoType);
    m_surface = kernel.get();
    m_kernel = std::move(kernel);
    checkCtrlPtSizes();
}

FieldWarp::FieldWarp(MatrixPtr source, MatrixPtr target, ArrayPtr nuggets, bool interpolateDisplacement, bool useDrift)
    : m_target(std::move(target)), m_source(std::move(source)), m_solution(std::make_shared<Eigen::MatrixXd>()),
      m_nuggets(std::move(nuggets)), m_kernel(std::make_unique<EuclideanDistanceKernel>())
{
    checkCtrlPtSizes();
    m_useDrift = useDrift;
    m_interpolateDisplacement = interpolateDisplacement && !useDrift;
}

FieldWarp::~FieldWarp() = default;

vtkSurfaceDistance* FieldWarp::surfaceDistanceFilter() const
{
    return m_surface ? m_surface->filter() : nullptr;
}

const FieldWarp::MatrixPtr& FieldWarp::evaluationDistances() const
{
    static const MatrixPtr none = std::make_shared<Eigen::MatrixXd>();
    return m_surface ? m_surface->evaluationDistances() : none;
}

const Eigen::MatrixXd& FieldWarp::systemMatrix() const
{
    if (m_deferred)
        assembleDeferred();
    return m_kernel->system();
}

// Builds the system left out by the set-up, once; the solve still tries the points first.
void FieldWarp::assembleDeferred() const
{
    const Eigen::Index size = m_n + driftTerms();
    if (m_kernel->system().rows() == size && m_kernel->system().cols() == size)
        return;
    m_kernel->assemble(*m_source, *m_nuggets, driftTerms()); // the Euclidean kernel fails only on memory (throws)
    addDriftTerms();
}

bool FieldWarp::fail(const std::string& message)
{
    m_lastError = message;
    return false;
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
    if (m_surface)
        m_surface->useMesh(mesh);
    return setUp();
}

bool FieldWarp::setCtrlPt(MatrixPtr source, MatrixPtr target, vtkSmartPointer<vtkPolyData> mesh)
{
    m_state = NotAssembled;
    m_source = std::move(source);
    m_target = std::move(target);
    if (m_surface)
        m_surface->useMesh(mesh);
    return setUp();
}

bool FieldWarp::setUp()
{
    m_lastError.clear();
    m_kernel->release();
    m_deferred = false;
    if (!checkCtrlPtSizes())
        return fail("The source and target control points differ in shape");
    allocateSystem();
    // The single precision solve from the points needs no double system: building it would be
    // most of the set-up (the first touch of its memory) for nothing.
    m_deferred =
        m_kernelType == EuclideanKernel && m_d == 3 &&
        (m_useDrift ? m_n - m_k >= DriftCholeskySolver::kMixedOrder : m_n >= ImplicitDistanceSolver::kMinOrder);
    if (!m_deferred && !m_kernel->assemble(*m_source, *m_nuggets, driftTerms()))
        return fail(m_kernel->lastError());
    findIdenticalCtrlPt();
    if (!autoRemoveIdenticalCtrlPt())
        return fail(m_kernel->lastError());
    addDriftTerms();
    m_state = Assembled;
    return true;
}

bool FieldWarp::checkCtrlPtSizes()
{
    if (!m_source || !m_target || m_source->rows() != m_target->rows() || m_source->cols() != m_target->cols())
        return false;
    m_state = NotAssembled;
    // Non-finite input would not stop the solve but turn every evaluated point to NaN or inf.
    checkFinite();
    m_n = m_source->rows();
    m_d = m_source->cols();
    m_k = m_d + 1;
    if (!m_nuggets)
        m_nuggets = std::make_shared<Eigen::ArrayXd>();
    if (m_nuggets->size() != m_n) {
        // A nugget list of another length is discarded whole: it cannot be matched to points.
        m_nuggets->resize(m_n);
        m_nuggets->setZero();
    }
    return true;
}

void FieldWarp::checkFinite() const
{
    checkFiniteRows(*m_source, "Source");
    checkFiniteRows(*m_target, "Target");
    if (m_nuggets && m_nuggets->size() == m_source->rows())
        for (Eigen::Index i = 0; i < m_nuggets->size(); ++i)
            if (!std::isfinite((*m_nuggets)(i))) {
                std::ostringstream out;
                out << "The nugget of control point " << i << " is " << (*m_nuggets)(i) << ": nuggets must be finite";
                throw std::runtime_error(out.str());
            }
}

void FieldWarp::allocateSystem()
{
    const Eigen::Index kp = driftTerms();
    const Eigen::Index size = m_n + kp;
    const std::size_t vectorBytes = krigingDoubles(m_n * m_d + kp * m_d);
    m_solution = std::make_shared<Eigen::MatrixXd>();
    try {
        m_rhs.resize(size, m_d);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage(
            "Failed to allocate enough memory for control points vector in kriging, number of control points: ", m_n,
            vectorBytes));
    }
    try {
        m_solution->resize(size, m_d);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage(
            "Failed to allocate enough memory for solution matrix, number of control points: ", m_n, vectorBytes));
    }
    fillRightHandSide();
    m_state = NotAssembled;
}

void FieldWarp::fillRightHandSide()
{
    m_rhs.resize(m_n + driftTerms(), m_d);
    if (m_interpolateDisplacement || m_kernelType == SurfaceKernel)
        m_rhs.topRows(m_n) = *m_target - *m_source;
    else
        m_rhs.topRows(m_n) = *m_target;
    m_rhs.bottomRows(driftTerms()).setZero();
}

void FieldWarp::findIdenticalCtrlPt()
{
    // Euclidean distances between the sources, whatever the kernel; a k-d tree visits only
    // the pairs that can be within the threshold.
    m_identicalCtrlPt.clear();
    const PointKdTree tree(*m_source);
    const double threshold = duplicationThreshold;
    const Eigen::Index n = m_n;
    std::vector<std::vector<int>> found(static_cast<std::size_t>(omp_get_max_threads()));
#pragma omp parallel for schedule(dynamic, 64) if (n >= kParallelPoints)
    for (Eigen::Index i = 0; i < n; ++i) {
        // i is in the set when a later point is within the threshold.
        if (tree.anyWithin(i, threshold, false, [i](Eigen::Index j) { return j > i; }))
            found[static_cast<std::size_t>(omp_get_thread_num())].push_back(static_cast<int>(i));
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
                                             "option. ") +
                                 "FieldWarp::autoRemoveIdenticalCtrlPt" + " in " + __FILE__);
    }
    std::vector<Eigen::Index> kept;
    std::vector<Eigen::Index> removed(m_identicalCtrlPt.begin(), m_identicalCtrlPt.end());
    bool assembled = false;
    try {
        kept.reserve(static_cast<std::size_t>(m_n));
        for (Eigen::Index i = 0; i < m_n; ++i)
            if (m_identicalCtrlPt.count(static_cast<int>(i)) == 0)
                kept.push_back(i);
        removeIdenticalRows();
        assembled = m_deferred || m_kernel->removeControlPoints(kept, removed, *m_source, *m_nuggets, driftTerms());
        m_solution = std::make_shared<Eigen::MatrixXd>(m_n + driftTerms(), m_d);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(std::string("Bad Alloc creating matrices in ") +
                                 "FieldWarp::autoRemoveIdenticalCtrlPt" + " in " + __FILE__);
    }
    if (m_kernelType == SurfaceKernel)
        m_identicalCtrlPt.clear();
    fillRightHandSide();
    return assembled;
}

void FieldWarp::removeIdenticalRows()
{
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
}

void FieldWarp::addDriftTerms() const
{
    Eigen::MatrixXd& m = m_kernel->system();
    if (!m_useDrift || m.rows() != m_n + m_k) // no drift, or the system left out
        return;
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
    m_products = 0;
    try {
        // When the single precision factor could not serve from the points, it will not on the
        // assembled system either.
        const bool singleTried = m_deferred;
        if (m_deferred) {
            if (solveFromPoints())
                return true;
            assembleDeferred();
            m_deferred = false;
        }
        // The system is rebuilt at every set-up, so it is factorised in place.
        Eigen::MatrixXd& system = m_kernel->system();
        if (system.rows() != m_rhs.rows() || system.cols() != m_rhs.rows()) {
            m_state = NotAssembled;
            return false;
        }
        *m_solution = m_rhs;
        if (solveByCholesky(system, singleTried))
            return true;
        const DenseLuSolver::Result lu = DenseLuSolver::solveInPlace(system, *m_solution);
        const bool finite = m_solution->allFinite();
        if (!lu.factorised || !(lu.reciprocalCondition >= kMinReciprocalCondition) || !finite) {
            failSingular(lu.factorised ? lu.reciprocalCondition : 0.0);
        }
        m_solverName = std::string("LU, ") + backendName(lu.backend);
        m_reciprocalCondition = lu.reciprocalCondition;
        m_kernel->prepare(*m_source, *m_solution, m_useDrift);
    } catch (const std::bad_alloc&) {
        m_state = NotAssembled;
        const Eigen::Index size = m_rhs.rows();
        throw std::runtime_error(
            allocationMessage("Failed to allocate enough memory for kriging matrix, number of control points: ", m_n,
                              krigingDoubles(size * size)));
    }
    m_state = Solved;
    return true;
}

void FieldWarp::failSingular(double reciprocalCondition)
{
    m_state = NotAssembled;
    m_solution->setZero();
    std::ostringstream out;
    out << "The kriging system is singular or badly conditioned (reciprocal condition number " << reciprocalCondition
        << "), number of control points: " << m_n << ". Coincident control points need a nugget or duplicate removal";
    if (m_useDrift)
        out << "; the drift needs at least " << m_k << " control points, not all in one plane";
    out << ".";
    throw std::runtime_error(out.str());
}

// Declines (the solution left as the right-hand side) where the single precision factor cannot
// serve; the assembled system then gets the double precision solvers and their verdict.
bool FieldWarp::solveFromPoints()
{
    *m_solution = m_rhs;
    if (m_n >= KrylovDistanceSolver::kMinOrder && solveByKrylov())
        return true;
    ImplicitDriftSolver::Result r;
    try {
        if (m_useDrift)
            r = ImplicitDriftSolver::solve(*m_source, *m_nuggets, *m_solution, DenseLuSolver::Backend::Automatic,
                                           kMinReciprocalCondition);
        else
            r = ImplicitDistanceSolver::solve(*m_source, *m_nuggets, *m_solution, DenseLuSolver::Backend::Automatic,
                                              kMinReciprocalCondition);
        m_products += r.products;
    } catch (const std::bad_alloc&) {
        r.solved = false; // no room for the single precision system: the double one will say
    }
    if (!r.solved || !m_solution->allFinite()) {
        *m_solution = m_rhs;
        return false;
    }
    m_reciprocalCondition = r.reciprocalCondition;
    m_solverName = std::string(m_useDrift ? "Cholesky" : "Cholesky of the part free of the constant") + ", " +
                   backendName(r.backend) +
                   (r.mixedPrecision ? ", single precision factor refined" : ", double precision factor") +
                   ", products from the points";
    m_kernel->prepare(*m_source, *m_solution, m_useDrift);
    m_state = Solved;
    return true;
}

// Declines (the solution left as the right-hand side) where the iterations cannot reach the
// accuracy of a double precision factorisation; the factorisations then take over.
bool FieldWarp::solveByKrylov()
{
    KrylovDistanceSolver::Result r;
    try {
        r = m_useDrift ? KrylovDistanceSolver::solveWithDrift(*m_source, *m_nuggets, *m_solution)
                       : KrylovDistanceSolver::solveWithoutDrift(*m_source, *m_nuggets, *m_solution);
    } catch (const std::bad_alloc&) {
        r.solved = false; // the factorisations will say what does not fit
    }
    m_products += r.products;
    if (!r.solved || !m_solution->allFinite()) {
        *m_solution = m_rhs;
        return false;
    }
    m_reciprocalCondition = 0.0; // not estimated: the residual is checked instead
    m_solverName = "GMRES, domain decomposition preconditioner, products from the points";
    m_kernel->prepare(*m_source, *m_solution, m_useDrift);
    m_state = Solved;
    return true;
}

// The Euclidean kernel with a drift is conditionally negative definite: with the drift
// eliminated, Cholesky solves it at half the work of LU. When it cannot (nuggets or a
// degenerate drift), the system is left as it was for the LU and its checks.
bool FieldWarp::solveByCholesky(Eigen::MatrixXd& system, bool doubleOnly)
{
    if (m_kernelType != EuclideanKernel || !m_useDrift)
        return false;
    const DriftCholeskySolver::Result cholesky = DriftCholeskySolver::solveInPlace(
        system, *m_solution, m_k, DenseLuSolver::Backend::Automatic, kMinReciprocalCondition,
        doubleOnly ? DriftCholeskySolver::Precision::Double : DriftCholeskySolver::Precision::Automatic);
    if (cholesky.outcome != DriftCholeskySolver::Outcome::Solved) {
        *m_solution = m_rhs;
        return false;
    }
    if (!m_solution->allFinite())
        failSingular(cholesky.reciprocalCondition);
    m_reciprocalCondition = cholesky.reciprocalCondition;
    m_products += cholesky.products;
    m_solverName = std::string("Cholesky, ") + backendName(cholesky.backend);
    if (cholesky.mixedPrecision)
        m_solverName += ", single precision factor refined";
    m_kernel->prepare(*m_source, *m_solution, m_useDrift);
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
    // The kernels allocate their per-thread buffers before their parallel loops, so a
    // shortage arrives here as std::bad_alloc, never inside a parallel region.
    try {
        if (!m_kernel->evaluate(*points, pointsFirstRow, *result, resultFirstRow, count, m_interpolateDisplacement,
                                *m_solution))
            return fail(m_kernel->lastError());
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage(
            "Failed to allocate enough memory for transformation matrix, number of control points: ", m_n,
            krigingDoubles(Eigen::Index(omp_get_max_threads()) * (m_n + driftTerms()))));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Settings of the surface kernel

void FieldWarp::setGeoPrecision(double precision)
{
    if (m_surface)
        m_surface->setGeoPrecision(precision);
}

void FieldWarp::setGeoType(unsigned int geoType)
{
    if (m_surface)
        m_surface->setGeoType(geoType);
}

void FieldWarp::reset()
{
    m_kernel->release();
    m_deferred = false;
    m_state = NotAssembled;
}

} // namespace morva
