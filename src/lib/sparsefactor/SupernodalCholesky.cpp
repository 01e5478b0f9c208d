#include "sparsefactor/SupernodalCholesky.h"

#include "korpo/InstructionSetClones.h"

#include <algorithm>
#include <cmath>
#include <memory>

// The loops over small blocks are most of the work on surface matrices (their supernodes are
// mostly narrow): a copy for the processors with FMA and wide vectors, chosen at load.

extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t, std::size_t,
            std::size_t, std::size_t);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
}

namespace morva {
namespace filters {
namespace detail {

void SupernodalStructure::MapColumns()
{
    this->SuperOf.assign(static_cast<std::size_t>(this->Size), 0);
    for (int s = 0; s < this->Count; ++s) {
        std::fill(this->SuperOf.begin() + this->Super[s], this->SuperOf.begin() + this->Super[s + 1], s);
    }
}

namespace {

// Below these sizes a library call costs more than the loops: most updates of a surface
// matrix are a few columns wide.
constexpr int kBlasColumns = 16;
constexpr long kBlasWork = 16 * 16 * 16;

// Subtracts from supernode s (block xs, nsrow rows, first column k1) the update of a
// descendant: its rows [p, p + m2) (rows[0 .. m2) the first m1 of which are columns of s),
// over its nc columns (block xd, nd rows). `map` gives each row its place in s; `t` holds m2.
MORVA_ALWAYS_INLINE void UpdateByLoops(const double* xd, int nd, int nc, int p, int m1, int m2, const int* rows,
                                       const int* map, int k1, double* xs, int nsrow, double* t)
{
    for (int j = 0; j < m1; ++j) {
        const int m = m2 - j;
        std::fill(t, t + m, 0.0);
        int c = 0;
        // Two columns of the descendant per sweep: t is read and written half as often.
        for (; c + 2 <= nc; c += 2) {
            const double* a = xd + static_cast<std::size_t>(c) * nd + p + j;
            const double* b = a + nd;
            const double a0 = a[0], b0 = b[0];
            for (int i = 0; i < m; ++i) {
                t[i] += a[i] * a0 + b[i] * b0;
            }
        }
        for (; c < nc; ++c) {
            const double* a = xd + static_cast<std::size_t>(c) * nd + p + j;
            const double a0 = a[0];
            for (int i = 0; i < m; ++i) {
                t[i] += a[i] * a0;
            }
        }
        double* target = xs + static_cast<std::size_t>(rows[j] - k1) * nsrow;
        const int* r = rows + j;
        for (int i = 0; i < m; ++i) {
            target[map[r[i]]] -= t[i];
        }
    }
}

// Cholesky of the block's leading nc x nc part and the rows below it in one pass, column by
// column; false at a pivot that is not positive or not finite.
MORVA_ALWAYS_INLINE bool FactoriseByLoops(double* x, int nr, int nc)
{
    for (int j = 0; j < nc; ++j) {
        double* cj = x + static_cast<std::size_t>(j) * nr;
        for (int k = 0; k < j; ++k) {
            const double* ck = x + static_cast<std::size_t>(k) * nr;
            const double a = ck[j];
            for (int i = j; i < nr; ++i) {
                cj[i] -= ck[i] * a;
            }
        }
        const double pivot = cj[j];
        if (!(pivot > 0.0) || !std::isfinite(pivot)) {
            return false;
        }
        const double d = std::sqrt(pivot);
        cj[j] = d;
        const double inverse = 1.0 / d;
        for (int i = j + 1; i < nr; ++i) {
            cj[i] *= inverse;
        }
    }
    return true;
}

// Columns of the dense update computed per library call: bounds its buffer (rows x this).
constexpr int kUpdateColumns = 64;

// The same update by the BLAS, kUpdateColumns columns of the dense update c at a time (each
// from its diagonal down; the few entries above the diagonal in the chunk's leading square
// are computed and not used).
void UpdateByBlas(const double* xd, int nd, int nc, int p, int m1, int m2, const int* rows, const int* map, int k1,
                  double* xs, int nsrow, double* c)
{
    const double one = 1.0, zero = 0.0;
    const double* top = xd + p;
    for (int j0 = 0; j0 < m1; j0 += kUpdateColumns) {
        const int width = std::min(kUpdateColumns, m1 - j0);
        const int height = m2 - j0;
        dgemm_("N", "T", &height, &width, &nc, &one, top + j0, &nd, top + j0, &nd, &zero, c, &height, 1, 1);
        for (int j = 0; j < width; ++j) {
            double* target = xs + static_cast<std::size_t>(rows[j0 + j] - k1) * nsrow;
            const double* cj = c + static_cast<std::size_t>(j) * height;
            const int* r = rows + j0;
            for (int i = j; i < height; ++i) {
                target[map[r[i]]] -= cj[i];
            }
        }
    }
}

bool FactoriseByLapack(double* x, int nr, int nc)
{
    int info = 0;
    dpotrf_("L", &nc, x, &nr, &info, 1);
    if (info != 0) {
        return false;
    }
    for (int j = 0; j < nc; ++j) {
        if (!std::isfinite(x[static_cast<std::size_t>(j) * nr + j])) {
            return false;
        }
    }
    const int below = nr - nc;
    if (below > 0) {
        const double one = 1.0;
        dtrsm_("R", "L", "T", "N", &below, &nc, &one, x, &nr, x + nc, &nr, 1, 1, 1, 1);
    }
    return true;
}

// Everything but Head is written before it is read: left uninitialised.
struct Workspace
{
    explicit Workspace(const SupernodalStructure& s)
        : Map(new int[static_cast<std::size_t>(s.Size)]), Head(static_cast<std::size_t>(s.Count), -1),
          Next(new int[static_cast<std::size_t>(s.Count)]), Position(new int[static_cast<std::size_t>(s.Count)])
    {
        int rows = 0;
        for (int k = 0; k < s.Count; ++k) {
            rows = std::max(rows, s.Lpi[k + 1] - s.Lpi[k]);
        }
        this->Column.reset(new double[static_cast<std::size_t>(rows)]);
        this->Update.reset(new double[static_cast<std::size_t>(rows) * kUpdateColumns]);
    }
    std::unique_ptr<int[]> Map;      // row -> place in the current supernode
    std::vector<int> Head;           // per supernode: first descendant waiting to update it
    std::unique_ptr<int[]> Next;     // next descendant in the same list
    std::unique_ptr<int[]> Position; // per descendant: its first row not yet applied
    std::unique_ptr<double[]> Column;
    std::unique_ptr<double[]> Update; // dense update columns for the library calls
};

MORVA_INSTRUCTION_SET_CLONES bool Factorise(const SupernodalStructure& st, double* lx, Workspace& w)
{
    for (int s = 0; s < st.Count; ++s) {
        const int k1 = st.Super[s];
        const int k2 = st.Super[s + 1];
        const int nscol = k2 - k1;
        const int* srows = st.Ls + st.Lpi[s];
        const int nsrow = st.Lpi[s + 1] - st.Lpi[s];
        double* xs = lx + st.Lpx[s];
        for (int i = 0; i < nsrow; ++i) {
            w.Map[srows[i]] = i;
        }
        for (int d = w.Head[s]; d >= 0;) {
            const int next = w.Next[d];
            const int* drows = st.Ls + st.Lpi[d];
            const int nd = st.Lpi[d + 1] - st.Lpi[d];
            const int nc = st.Super[d + 1] - st.Super[d];
            const int p = w.Position[d];
            int end = p;
            while (end < nd && drows[end] < k2) {
                ++end;
            }
            const int m1 = end - p;
            const int m2 = nd - p;
            const double* xd = lx + st.Lpx[d];
            if (nc >= kBlasColumns && m1 >= kBlasColumns && static_cast<long>(nc) * m1 * m2 >= kBlasWork) {
                UpdateByBlas(xd, nd, nc, p, m1, m2, drows + p, w.Map.get(), k1, xs, nsrow, w.Update.get());
            } else {
                UpdateByLoops(xd, nd, nc, p, m1, m2, drows + p, w.Map.get(), k1, xs, nsrow, w.Column.get());
            }
            // The descendant's next rows belong to a later supernode: it waits in that one's list.
            w.Position[d] = end;
            if (end < nd) {
                const int later = st.SuperOf[drows[end]];
                w.Next[d] = w.Head[later];
                w.Head[later] = d;
            }
            d = next;
        }
        w.Head[s] = -1;
        const bool ok =
            nscol >= kBlasColumns ? FactoriseByLapack(xs, nsrow, nscol) : FactoriseByLoops(xs, nsrow, nscol);
        if (!ok) {
            return false;
        }
        if (nsrow > nscol) {
            const int later = st.SuperOf[srows[nscol]];
            w.Position[s] = nscol;
            w.Next[s] = w.Head[later];
            w.Head[later] = s;
        }
    }
    return true;
}

} // namespace

bool FactoriseSupernodal(const SupernodalStructure& structure, const double* values, double* lx)
{
    const std::size_t entries = structure.Scatter.size();
    const unsigned* scatter = structure.Scatter.data();
    for (std::size_t k = 0; k < entries; ++k) {
        lx[scatter[k]] = values[k];
    }
    Workspace w(structure);
    return Factorise(structure, lx, w);
}

} // namespace detail
} // namespace filters
} // namespace morva
