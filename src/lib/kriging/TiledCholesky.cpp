#include "kriging/TiledCholesky.h"

#include "kriging/SingleThreadedBlas.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
// Fortran LAPACK and BLAS entry points (LP64), hidden character lengths last (gfortran).
void spotrf_(const char* uplo, const int* n, float* a, const int* lda, int* info, std::size_t uploLength);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uploLength);
void strsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const float* alpha, const float* a, const int* lda, float* b, const int* ldb, std::size_t sideLength,
            std::size_t uploLength, std::size_t transaLength, std::size_t diagLength);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t sideLength,
            std::size_t uploLength, std::size_t transaLength, std::size_t diagLength);
void ssyrk_(const char* uplo, const char* trans, const int* n, const int* k, const float* alpha, const float* a,
            const int* lda, const float* beta, float* c, const int* ldc, std::size_t uploLength,
            std::size_t transLength);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t uploLength,
            std::size_t transLength);
void sgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const float* alpha,
            const float* a, const int* lda, const float* b, const int* ldb, const float* beta, float* c, const int* ldc,
            std::size_t transaLength, std::size_t transbLength);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transaLength, std::size_t transbLength);
void slacn2_(const int* n, float* v, float* x, int* isgn, float* est, int* kase, int* isave);
void dlacn2_(const int* n, double* v, double* x, int* isgn, double* est, int* kase, int* isave);
}

namespace morva {

namespace {

// Tile of the factorisation: large enough for the BLAS kernels' speed and few enough steps (each
// ends with the threads waiting for each other), small enough for the tiles of the trailing
// update to keep every thread busy. It depends on the order alone, never on the threads.
int factorTile(int m)
{
    return m >= 8192 ? 512 : 256;
}
// Rows solved on the diagonal per step of the solves (few steps: each is a parallel region),
// and rows of the right-hand side updated by one call.
constexpr int kSolveTile = 1024;
constexpr int kSolveChunk = 1024;

// The precision's BLAS and LAPACK routines under one name.
void potrf(int n, float* a, int lda, int& info)
{
    spotrf_("L", &n, a, &lda, &info, 1);
}
void potrf(int n, double* a, int lda, int& info)
{
    dpotrf_("L", &n, a, &lda, &info, 1);
}
void trsm(const char* side, const char* trans, int m, int n, const float* a, int lda, float* b, int ldb)
{
    const float one = 1.0f;
    strsm_(side, "L", trans, "N", &m, &n, &one, a, &lda, b, &ldb, 1, 1, 1, 1);
}
void trsm(const char* side, const char* trans, int m, int n, const double* a, int lda, double* b, int ldb)
{
    const double one = 1.0;
    dtrsm_(side, "L", trans, "N", &m, &n, &one, a, &lda, b, &ldb, 1, 1, 1, 1);
}
void syrkMinus(int n, int k, const float* a, int lda, float* c, int ldc)
{
    const float one = 1.0f, minusOne = -1.0f;
    ssyrk_("L", "N", &n, &k, &minusOne, a, &lda, &one, c, &ldc, 1, 1);
}
void syrkMinus(int n, int k, const double* a, int lda, double* c, int ldc)
{
    const double one = 1.0, minusOne = -1.0;
    dsyrk_("L", "N", &n, &k, &minusOne, a, &lda, &one, c, &ldc, 1, 1);
}
// c -= op(a) op(b)
void gemmMinus(const char* ta, const char* tb, int m, int n, int k, const float* a, int lda, const float* b, int ldb,
               float* c, int ldc)
{
    const float one = 1.0f, minusOne = -1.0f;
    sgemm_(ta, tb, &m, &n, &k, &minusOne, a, &lda, b, &ldb, &one, c, &ldc, 1, 1);
}
void gemmMinus(const char* ta, const char* tb, int m, int n, int k, const double* a, int lda, const double* b, int ldb,
               double* c, int ldc)
{
    const double one = 1.0, minusOne = -1.0;
    dgemm_(ta, tb, &m, &n, &k, &minusOne, a, &lda, b, &ldb, &one, c, &ldc, 1, 1);
}
void lacn2(int n, float* v, float* x, int* sign, float& estimate, int& kase, int* state)
{
    slacn2_(&n, v, x, sign, &estimate, &kase, state);
}
void lacn2(int n, double* v, double* x, int* sign, double& estimate, int& kase, int* state)
{
    dlacn2_(&n, v, x, sign, &estimate, &kase, state);
}

} // namespace

template <typename Scalar>
bool TiledCholesky<Scalar>::factorise(Eigen::Ref<Matrix> a)
{
    const SingleThreadedBlas blas;
    const int m = static_cast<int>(a.rows());
    const int lda = static_cast<int>(a.outerStride());
    const auto at = [&](int i, int j) { return a.data() + static_cast<std::size_t>(j) * lda + i; };
    const int kTile = factorTile(m);
    const int tiles = (m + kTile - 1) / kTile;
    for (int k = 0; k < tiles; ++k) {
        const int k0 = k * kTile, kb = std::min(kTile, m - k0);
        int info = 0;
        potrf(kb, at(k0, k0), lda, info);
        if (info != 0)
            return false;
            // The panel below the diagonal tile, tile by tile, then the trailing columns tile by tile:
            // each tile of the trailing matrix gets its updates in the order of k.
#pragma omp parallel if (tiles - k > 2)
        {
#pragma omp for schedule(dynamic, 1)
            for (int i = k + 1; i < tiles; ++i) {
                const int i0 = i * kTile, ib = std::min(kTile, m - i0);
                trsm("R", "T", ib, kb, at(k0, k0), lda, at(i0, k0), lda);
            }
#pragma omp for schedule(dynamic, 1)
            for (int j = k + 1; j < tiles; ++j) {
                const int j0 = j * kTile, jb = std::min(kTile, m - j0);
                syrkMinus(jb, kb, at(j0, k0), lda, at(j0, j0), lda);
                const int below = m - j0 - jb;
                if (below > 0)
                    gemmMinus("N", "T", below, jb, kb, at(j0 + jb, k0), lda, at(j0, k0), lda, at(j0 + jb, j0), lda);
            }
        }
    }
    return true;
}

template <typename Scalar>
void TiledCholesky<Scalar>::solve(const Eigen::Ref<const Matrix>& l, Scalar* x, int ldx, int d)
{
    const SingleThreadedBlas blas;
    const int m = static_cast<int>(l.rows());
    const int lda = static_cast<int>(l.outerStride());
    const auto at = [&](int i, int j) { return l.data() + static_cast<std::size_t>(j) * lda + i; };
    if (m == 0 || d == 0)
        return;
    // L y = x: the diagonal tile, then the rows below it in chunks of fixed size.
    for (int k0 = 0; k0 < m; k0 += kSolveTile) {
        const int kb = std::min(kSolveTile, m - k0);
        trsm("L", "N", kb, d, at(k0, k0), lda, x + k0, ldx);
        const int first = k0 + kb;
        const int chunks = (m - first + kSolveChunk - 1) / kSolveChunk;
#pragma omp parallel for schedule(dynamic, 1) if (chunks > 1)
        for (int c = 0; c < chunks; ++c) {
            const int r0 = first + c * kSolveChunk, rb = std::min(kSolveChunk, m - r0);
            gemmMinus("N", "N", rb, d, kb, at(r0, k0), lda, x + k0, ldx, x + r0, ldx);
        }
    }
    // L^T z = y, from the last tile: solve its rows, then take them out of the rows above
    // (a row block of L, transposed), in chunks of those rows.
    for (int k0 = ((m - 1) / kSolveTile) * kSolveTile; k0 >= 0; k0 -= kSolveTile) {
        const int kb = std::min(kSolveTile, m - k0);
        trsm("L", "T", kb, d, at(k0, k0), lda, x + k0, ldx);
        const int chunks = (k0 + kSolveChunk - 1) / kSolveChunk;
#pragma omp parallel for schedule(dynamic, 1) if (chunks > 1)
        for (int c = 0; c < chunks; ++c) {
            const int r0 = c * kSolveChunk, rb = std::min(kSolveChunk, k0 - r0);
            gemmMinus("T", "N", rb, d, kb, at(k0, r0), lda, x + k0, ldx, x + r0, ldx);
        }
    }
}

template <typename Scalar>
double TiledCholesky<Scalar>::reciprocalCondition(const Eigen::Ref<const Matrix>& l, double anorm)
{
    const int m = static_cast<int>(l.rows());
    std::vector<Scalar> v(static_cast<std::size_t>(m)), x(static_cast<std::size_t>(m));
    std::vector<int> sign(static_cast<std::size_t>(m));
    Scalar estimate = 0;
    int kase = 0;
    int state[3] = {0, 0, 0};
    for (;;) {
        lacn2(m, v.data(), x.data(), sign.data(), estimate, kase, state);
        if (kase == 0)
            break;
        solve(l, x.data(), m, 1); // the matrix is symmetric: both kinds of step alike
        for (Scalar xi : x)
            if (!std::isfinite(xi))
                return 0.0;
    }
    return estimate > 0 && anorm > 0.0 ? (1.0 / double(estimate)) / anorm : 0.0;
}

template class TiledCholesky<float>;
template class TiledCholesky<double>;

} // namespace morva
