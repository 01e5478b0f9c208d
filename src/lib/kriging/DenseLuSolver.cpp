/*
 * Solves dense symmetric systems in place by LU factorisation, with several right-hand sides at
 * once. solveInPlace scales matrix and right-hand side with equilibrate, factorises through LAPACK
 * or Eigen, and scales the solution back. usesLapack makes the choice from the requested backend,
 * the order and a one-time probe of the loaded LAPACK library.
 */
#include "kriging/DenseLuSolver.h"

#include <Eigen/LU>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>

extern "C" {
// Fortran LAPACK entry points (LP64); the trailing lengths are the hidden character-argument
// lengths of gfortran-built libraries.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t transLength);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t normLength);
}

namespace morva {

namespace {

// Below this order the O(n^2) passes are too short to pay for waking the threads.
constexpr Eigen::Index kParallelOrder = 1024;

// Symmetric power-of-two scaling (exact in floating point) by a few Ruiz passes: each pass
// divides row and column i by about the square root of its largest scaled entry, which
// brings every row's largest entry near 1. One pass alone cannot raise a row of small
// entries (the drift's unit row beside distances in millimetres). Returns false when a
// column is entirely zero (the matrix is singular).
bool equilibrate(Eigen::Ref<Eigen::MatrixXd> a, Eigen::Ref<Eigen::MatrixXd> b, Eigen::VectorXd& s)
{
    const Eigen::Index n = a.rows();
    s = Eigen::VectorXd::Ones(n);
    Eigen::VectorXd step(n);
    constexpr int kPasses = 4;
    const bool parallel = n >= kParallelOrder;
    for (int pass = 0; pass < kPasses; ++pass) {
        bool zeroColumn = false;
        bool balanced = true;
#pragma omp parallel for schedule(static) reduction(|| : zeroColumn) reduction(&& : balanced) if (parallel)
        for (Eigen::Index j = 0; j < n; ++j) {
            // Largest scaled entry of column j. By symmetry it is also that of row j, so one pass
            // over contiguous columns serves both.
            const double m = (a.col(j).cwiseAbs().array() * s.array()).maxCoeff() * s(j);
            // Written as a negated comparison so that NaN is caught as well as zero.
            if (!(m > 0.0) || !std::isfinite(m)) {
                zeroColumn = true;
                step(j) = 1.0;
            } else {
                const int e = std::ilogb(m);
                // Half the exponent, since row and column scaling both act on an entry. For m =
                // 1000, e is 9 and the step 1/16; for m = 0.001, e is -10 and the step 32.
                step(j) = std::ldexp(1.0, -(e / 2));
                // For e from -1 to 1, e / 2 truncates to 0 and the step is 1, so another pass
                // would change nothing.
                balanced = balanced && (e >= -1 && e <= 1);
            }
        }
        if (zeroColumn)
            return false;
        if (balanced)
            break;
        // Applied after the loop, so that the columns of one pass all see the same s.
        s.array() *= step.array();
    }
#pragma omp parallel for schedule(static) if (parallel)
    for (Eigen::Index j = 0; j < n; ++j)
        a.col(j).array() *= s.array() * s(j);
    b.array().colwise() *= s.array();
    return true;
}

// Index of the first zero or non-finite pivot on the diagonal of U, or -1 if there is none.
Eigen::Index zeroPivot(const Eigen::Ref<const Eigen::MatrixXd>& lu)
{
    for (Eigen::Index i = 0; i < lu.rows(); ++i)
        if (!(lu(i, i) != 0.0) || !std::isfinite(lu(i, i)))
            return i;
    return -1;
}

DenseLuSolver::Result solveEigen(Eigen::Ref<Eigen::MatrixXd> a, Eigen::Ref<Eigen::MatrixXd> b)
{
    DenseLuSolver::Result result;
    result.backend = DenseLuSolver::Backend::Eigen;
    // Factorising through a Ref works in the caller's storage: a is overwritten by its factors.
    Eigen::PartialPivLU<Eigen::Ref<Eigen::MatrixXd>> lu(a);
    if (zeroPivot(lu.matrixLU()) >= 0)
        return result;
    result.factorised = true;
    result.reciprocalCondition = lu.rcond();
    b = lu.solve(b);
    return result;
}

DenseLuSolver::Result solveLapack(Eigen::Ref<Eigen::MatrixXd> a, Eigen::Ref<Eigen::MatrixXd> b)
{
    DenseLuSolver::Result result;
    result.backend = DenseLuSolver::Backend::Lapack;
    const int n = static_cast<int>(a.rows());
    const int nrhs = static_cast<int>(b.cols());
    // The stride, not the row count: a may be a block of a larger matrix.
    const int lda = static_cast<int>(a.outerStride());
    const int ldb = static_cast<int>(std::max<Eigen::Index>(1, b.outerStride()));

    // The 1-norm, the largest column sum, for dgecon_. It must be taken before dgetrf_ overwrites
    // a.
    double anorm = 0.0;
#pragma omp parallel for schedule(static) reduction(max : anorm) if (n >= kParallelOrder)
    for (int j = 0; j < n; ++j)
        anorm = std::max(anorm, a.col(j).cwiseAbs().sum());

    std::vector<int> ipiv(static_cast<std::size_t>(n));
    int info = 0;
    dgetrf_(&n, &n, a.data(), &lda, ipiv.data(), &info);
    if (info != 0)
        return result;
    result.factorised = true;

    std::vector<double> work(4 * static_cast<std::size_t>(n));
    std::vector<int> iwork(static_cast<std::size_t>(n));
    dgecon_("1", &n, a.data(), &lda, &anorm, &result.reciprocalCondition, work.data(), iwork.data(), &info, 1);
    // A failed estimate only zeroes the condition number; the factors are still used to solve.
    if (info != 0)
        result.reciprocalCondition = 0.0;
    if (nrhs > 0)
        dgetrs_("N", &n, &nrhs, a.data(), &lda, ipiv.data(), b.data(), &ldb, &info, 1);
    return result;
}

bool detectOptimisedLapack()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&dgetrf_), &info) == 0 || info.dli_fname == nullptr)
        return false;
    // RTLD_NOLOAD yields a handle to the library already in the process and loads nothing; dlclose
    // gives that reference back.
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    // Symbols that only the optimised implementations export.
    static const char* const markers[] = {"openblas_get_num_threads", "MKL_Get_Max_Threads",
                                          "bli_thread_get_num_threads"};
    bool found = false;
    for (const char* name : markers)
        found = found || dlsym(handle, name) != nullptr;
    dlclose(handle);
    return found;
}

} // namespace

bool DenseLuSolver::optimisedLapackAvailable()
{
    // Probed on the first call; later calls reuse the answer, and the initialisation is
    // thread-safe.
    static const bool available = detectOptimisedLapack();
    return available;
}

// An explicit Lapack request skips the probe, Automatic depends on it. Orders too large for
// LAPACK's int arguments go to Eigen in either case.
bool DenseLuSolver::usesLapack(Backend backend, Eigen::Index order)
{
    return order < INT_MAX / 2 &&
           (backend == Backend::Lapack || (backend == Backend::Automatic && optimisedLapackAvailable()));
}

// Replaces b by the solution and a by factors of the scaled matrix, so callers needing the
// original must copy it. If the factorisation fails, b is left scaled.
DenseLuSolver::Result DenseLuSolver::solveInPlace(Eigen::Ref<Eigen::MatrixXd> a, Eigen::Ref<Eigen::MatrixXd> b,
                                                  Backend backend)
{
    if (a.rows() != a.cols() || b.rows() != a.rows())
        throw std::invalid_argument(
            "DenseLuSolver: the matrix must be square with as many rows as the right-hand side");
    Result result;
    if (a.rows() == 0) {
        result.factorised = true;
        result.reciprocalCondition = 1.0;
        return result;
    }
    Eigen::VectorXd scale;
    if (!equilibrate(a, b, scale))
        return result;

    const bool lapack = usesLapack(backend, a.rows()) && b.cols() < INT_MAX;
    result = lapack ? solveLapack(a, b) : solveEigen(a, b);
    // The system solved was (SAS)y = Sb, so x = Sy.
    if (result.factorised)
        b.array().colwise() *= scale.array();
    return result;
}

} // namespace morva
