#include "sparsefactor/SparseLdlFactor.h"

#include "sparsefactor/SimplicialLdl.h"
#include "sparsefactor/SupernodalCholesky.h"

#include <cmath>
#include <new>

#include <cholmod.h>
#include <dlfcn.h>

#include <omp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace morva {
namespace filters {
namespace detail {

bool SparseLdlFactor::SupernodalAvailable()
{
    return true;
}

void SparseLdlFactor::Clear()
{
    this->Size = 0;
    this->NonZeros = 0;
    this->Supernodal.reset();
    this->Structure.reset();
    this->SupernodalValues = HugePageBlock();
    this->Blocks = Supernodes();
    this->OuterIndex.clear();
    this->InnerIndex = HugePageBlock();
    this->Values = HugePageBlock();
    this->InverseD.clear();
    this->Position.clear();
}

bool SparseLdlFactor::Compute(const SparseMatrix& lower, Method method, const Analysis* analysis)
{
    this->Clear();
    if (lower.rows() != lower.cols()) {
        return false;
    }
    try {
        if (method == Method::Automatic) {
            method = PrefersSupernodal(lower.rows()) ? Method::Supernodal : Method::Simplicial;
            if (method == Method::Supernodal && this->ComputeSupernodal(lower, analysis, false)) {
                return true;
            }
            this->Clear(); // not positive definite for it: the simplicial one also takes indefinite matrices
            method = Method::Simplicial;
        }
        const bool ok = method == Method::Simplicial
                            ? this->ComputeSimplicial(lower)
                            : this->ComputeSupernodal(lower, analysis, method != Method::Supernodal);
        if (!ok) {
            this->Clear();
        }
        return ok;
    } catch (const std::bad_alloc&) {
        this->Clear(); // the caller tells a shortage from a degenerate matrix
        throw;
    }
}

bool SparseLdlFactor::ComputeSimplicial(const SparseMatrix& lower)
{
    SimplicialLdl factor;
    if (!factor.Compute(lower)) {
        return false;
    }
    const auto n = static_cast<int>(lower.rows());
    this->InverseD.resize(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        this->InverseD[j] = 1.0 / factor.Diagonal[j];
        if (!std::isfinite(this->InverseD[j])) {
            return false;
        }
    }
    this->NonZeros = static_cast<std::size_t>(factor.Outer[n]);
    this->OuterIndex = std::move(factor.Outer);
    this->InnerIndex = std::move(factor.Inner);
    this->Values = std::move(factor.Values);
    this->Position = std::move(factor.Position);
    this->Size = n;
    this->Used = Method::Simplicial;
    return true;
}

namespace {

// The BLAS on one thread while any supernodal factorisation runs (the own numeric factorisation
// calls it for its large blocks). The factorisations of a surface already run side by side; threads
// under them only spin against them and against any other load: measured under load, the supernodal
// method was then up to 80x slower than with one thread. OpenBLAS takes its thread count for the
// whole process only, not per call, so the holders of all threads share it: the first sets one
// thread, the last gives back the count it found, unless someone else set a count meanwhile (theirs
// is kept). OpenBLAS is asked by name at run time (it may not be the BLAS loaded); other BLAS
// libraries are left as they are.
class BlasOnOneThread
{
public:
    BlasOnOneThread()
    {
        const Controls& c = Found();
        if (c.Get == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(Mutex());
        State& s = Shared();
        if (s.Holders++ == 0) {
            s.Saved = c.Get();
            if (s.Saved > 1) {
                c.Set(1);
            }
        }
    }
    ~BlasOnOneThread()
    {
        const Controls& c = Found();
        if (c.Get == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(Mutex());
        State& s = Shared();
        if (--s.Holders == 0 && s.Saved > 1 && c.Get() == 1) {
            c.Set(s.Saved);
        }
    }
    BlasOnOneThread(const BlasOnOneThread&) = delete;
    BlasOnOneThread& operator=(const BlasOnOneThread&) = delete;

private:
    struct Controls
    {
        void (*Set)(int) = nullptr;
        int (*Get)() = nullptr;
    };
    struct State
    {
        int Holders = 0;
        int Saved = 0;
    };
    static const Controls& Found()
    {
        static const Controls controls = [] {
            Controls c;
            c.Set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
            c.Get = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
            return c.Set != nullptr && c.Get != nullptr ? c : Controls();
        }();
        return controls;
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static State& Shared()
    {
        static State state;
        return state;
    }
};

// CHOLMOD's OpenMP regions (it asks for threads of its own) run on the calling thread alone while
// this lives: the active levels allowed are lowered to the level the thread is at. That limit is a
// setting of each thread, so it is set and given back on the calling thread only; other threads,
// factorisations side by side included, keep theirs.
class NoNestedRegions
{
public:
    NoNestedRegions() : Saved(omp_get_max_active_levels())
    {
        omp_set_max_active_levels(std::min(this->Saved, omp_get_active_level()));
    }
    ~NoNestedRegions() { omp_set_max_active_levels(this->Saved); }
    NoNestedRegions(const NoNestedRegions&) = delete;
    NoNestedRegions& operator=(const NoNestedRegions&) = delete;

private:
    int Saved;
};

// One CHOLMOD workspace per call: the factorisations of a surface run side by side.
class CholmodSession
{
public:
    CholmodSession()
    {
        cholmod_start(&this->Common);
        this->Common.print = 0; // a matrix it refuses is reported by the status, not on the console
    }
    ~CholmodSession() { cholmod_finish(&this->Common); }
    CholmodSession(const CholmodSession&) = delete;
    CholmodSession& operator=(const CholmodSession&) = delete;

    // CHOLMOD reports a shortage by its status; it is passed on as the simplicial method does.
    void ThrowIfShortOfMemory() const
    {
        if (this->Common.status == CHOLMOD_OUT_OF_MEMORY) {
            throw std::bad_alloc();
        }
    }

    cholmod_common Common;
};

// The lower triangle of a compressed matrix as CHOLMOD reads it, without a copy.
cholmod_sparse LowerView(const SparseLdlFactor::SparseMatrix& lower)
{
    cholmod_sparse a{};
    a.nrow = a.ncol = static_cast<std::size_t>(lower.rows());
    a.nzmax = static_cast<std::size_t>(lower.nonZeros());
    a.p = const_cast<int*>(lower.outerIndexPtr());
    a.i = const_cast<int*>(lower.innerIndexPtr());
    a.x = const_cast<double*>(lower.valuePtr());
    a.stype = -1; // the lower triangle is stored
    a.itype = CHOLMOD_INT;
    a.xtype = CHOLMOD_REAL;
    a.dtype = CHOLMOD_DOUBLE;
    a.sorted = 1;
    a.packed = 1;
    return a;
}

} // namespace

namespace {

struct FreeCholmodFactor
{
    void operator()(cholmod_factor* factor) const
    {
        CholmodSession session;
        cholmod_free_factor(&factor, &session.Common);
    }
};

// A factor just made by CHOLMOD, owned until a CholmodFactor takes it: an allocation that fails
// in between frees it.
using NewCholmodFactor = std::unique_ptr<cholmod_factor, FreeCholmodFactor>;

} // namespace

// A factor CHOLMOD allocated, freed by CHOLMOD.
class SparseLdlFactor::CholmodFactor
{
public:
    explicit CholmodFactor(NewCholmodFactor factor) : Factor(factor.release()) {}
    ~CholmodFactor() { FreeCholmodFactor()(this->Factor); }
    CholmodFactor(const CholmodFactor&) = delete;
    CholmodFactor& operator=(const CholmodFactor&) = delete;

    cholmod_factor* Factor;
};

// CHOLMOD's symbolic factor and the structure the own numeric factorisation reads from it.
class SparseLdlFactor::Symbolic
{
public:
    explicit Symbolic(NewCholmodFactor factor) : Factor(std::move(factor))
    {
        const cholmod_factor* l = this->Factor.Factor;
        this->Structure.Size = static_cast<int>(l->n);
        this->Structure.Count = static_cast<int>(l->nsuper);
        this->Structure.Super = static_cast<const int*>(l->super);
        this->Structure.Lpi = static_cast<const int*>(l->pi);
        this->Structure.Lpx = static_cast<const int*>(l->px);
        this->Structure.Ls = static_cast<const int*>(l->s);
        this->Structure.MapColumns();
    }

    // Where each stored entry of `lower` (the analysed pattern) goes in the factor: the entry
    // (r, c) of the permuted matrix lies in column min(r, c), at its row max(r, c). Entries above
    // the diagonal are ignored, as CHOLMOD ignores them: they go to a spare slot past the factor.
    void MapEntries(const SparseMatrix& lower)
    {
        const SupernodalStructure& st = this->Structure;
        const int n = st.Size;
        const int* perm = static_cast<const int*>(this->Factor.Factor->Perm);
        std::vector<int> position(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) {
            position[perm[j]] = j;
        }
        std::vector<unsigned>& scatter = this->Structure.Scatter;
        scatter.assign(static_cast<std::size_t>(lower.nonZeros()), static_cast<unsigned>(st.FactorSize()));
        const int* outer = lower.outerIndexPtr();
        const int* inner = lower.innerIndexPtr();
        for (int c = 0; c < n; ++c) {
            for (int k = outer[c]; k < outer[c + 1]; ++k) {
                if (inner[k] < c) {
                    continue;
                }
                const int a = position[inner[k]];
                const int b = position[c];
                const int column = std::min(a, b);
                const int row = std::max(a, b);
                const int s = st.SuperOf[column];
                const int* first = st.Ls + st.Lpi[s];
                const int* last = st.Ls + st.Lpi[s + 1];
                const int place = static_cast<int>(std::lower_bound(first, last, row) - first);
                scatter[k] = static_cast<unsigned>(st.Lpx[s]) +
                             static_cast<unsigned>(column - st.Super[s]) * static_cast<unsigned>(last - first) +
                             static_cast<unsigned>(place);
            }
        }
    }

    CholmodFactor Factor;
    SupernodalStructure Structure;
};

class SparseLdlFactor::Analysis
{
public:
    // The pattern analysed: a matrix of another pattern must not be factorised on this structure.
    std::vector<int> Outer;
    std::vector<int> Inner;
    std::shared_ptr<Symbolic> Structure;

    bool Matches(const SparseMatrix& lower) const
    {
        return lower.isCompressed() && Outer.size() == static_cast<std::size_t>(lower.outerSize()) + 1 &&
               std::equal(Outer.begin(), Outer.end(), lower.outerIndexPtr()) &&
               Inner.size() == static_cast<std::size_t>(lower.nonZeros()) &&
               std::equal(Inner.begin(), Inner.end(), lower.innerIndexPtr());
    }
};

std::shared_ptr<const SparseLdlFactor::Analysis> SparseLdlFactor::Analyse(const SparseMatrix& lowerIn)
{
    if (lowerIn.rows() != lowerIn.cols() || lowerIn.rows() == 0) {
        return nullptr;
    }
    const SparseMatrix compressed = lowerIn.isCompressed() ? SparseMatrix() : SparseMatrix(lowerIn);
    const SparseMatrix& lower = lowerIn.isCompressed() ? lowerIn : compressed;
    cholmod_sparse a = LowerView(lower);
    const NoNestedRegions oneThread;
    CholmodSession session;
    cholmod_common& c = session.Common;
    c.supernodal = CHOLMOD_SUPERNODAL;
    c.final_asis = 1; // the supernodal L L^T the solves read
    c.nmethods = 1;   // AMD alone: the graph partitioning it may otherwise try costs more than it saves here
    c.method[0].ordering = CHOLMOD_AMD;
    c.postorder = 1;
    NewCholmodFactor symbolic(cholmod_analyze(&a, &c));
    if (symbolic == nullptr || c.status != CHOLMOD_OK || !symbolic->is_super) {
        session.ThrowIfShortOfMemory();
        return nullptr;
    }
    auto analysis = std::make_shared<Analysis>();
    analysis->Structure = std::make_shared<Symbolic>(std::move(symbolic));
    analysis->Structure->MapEntries(lower);
    analysis->Outer.assign(lower.outerIndexPtr(), lower.outerIndexPtr() + lower.outerSize() + 1);
    analysis->Inner.assign(lower.innerIndexPtr(), lower.innerIndexPtr() + lower.nonZeros());
    return analysis;
}

bool SparseLdlFactor::ComputeSupernodal(const SparseMatrix& lowerIn, const Analysis* given, bool reference)
{
    const SparseMatrix compressed = lowerIn.isCompressed() ? SparseMatrix() : SparseMatrix(lowerIn);
    const SparseMatrix& lower = lowerIn.isCompressed() ? lowerIn : compressed;
    std::shared_ptr<const Analysis> own;
    if (given == nullptr || !given->Matches(lower)) {
        own = Analyse(lower);
        given = own.get();
    }
    if (given == nullptr) {
        return false;
    }
    const cholmod_factor* symbolic = given->Structure->Factor.Factor;
    const NoNestedRegions oneThread;
    const BlasOnOneThread blas;
    if (!reference) {
        const SupernodalStructure& st = given->Structure->Structure;
        HugePageBlock values((st.FactorSize() + 1) * sizeof(double)); // the spare slot last
        if (!FactoriseSupernodal(st, lower.valuePtr(), static_cast<double*>(values.Get()))) {
            return false; // not positive definite
        }
        this->Structure = given->Structure;
        this->SupernodalValues = std::move(values);
        Supernodes& b = this->Blocks;
        b.Count = st.Count;
        b.FirstColumn = st.Super;
        b.RowStart = st.Lpi;
        b.ValueStart = st.Lpx;
        b.Rows = st.Ls;
        b.Values = static_cast<const double*>(this->SupernodalValues.Get());
        this->Used = Method::Supernodal;
        return this->FinishSupernodal(static_cast<const int*>(symbolic->Perm));
    }
    cholmod_sparse a = LowerView(lower);
    CholmodSession session;
    cholmod_common& c = session.Common;
    c.final_asis = 1;
    NewCholmodFactor copy(cholmod_copy_factor(const_cast<cholmod_factor*>(symbolic), &c));
    if (copy == nullptr) {
        session.ThrowIfShortOfMemory();
        return false;
    }
    auto factor = std::make_shared<CholmodFactor>(std::move(copy));
    cholmod_factor* l = factor->Factor;
    if (!cholmod_factorize(&a, l, &c) || c.status != CHOLMOD_OK || l->minor < l->n || !l->is_super || !l->is_ll) {
        session.ThrowIfShortOfMemory();
        return false; // not positive definite
    }
    Supernodes& b = this->Blocks;
    b.Count = static_cast<int>(l->nsuper);
    b.FirstColumn = static_cast<const int*>(l->super);
    b.RowStart = static_cast<const int*>(l->pi);
    b.ValueStart = static_cast<const int*>(l->px);
    b.Rows = static_cast<const int*>(l->s);
    b.Values = static_cast<const double*>(l->x);
    this->Supernodal = std::move(factor);
    this->Used = Method::SupernodalReference;
    return this->FinishSupernodal(static_cast<const int*>(l->Perm));
}

// 1 / diag(L), the permutation and the size, from the blocks in place.
bool SparseLdlFactor::FinishSupernodal(const int* perm)
{
    Supernodes& b = this->Blocks;
    const int n = b.FirstColumn[b.Count];
    b.MaxRowsBelow = 0;
    this->InverseD.assign(static_cast<std::size_t>(n), 0.0);
    std::size_t entries = 0;
    for (int s = 0; s < b.Count; ++s) {
        const int columns = b.FirstColumn[s + 1] - b.FirstColumn[s];
        const int rows = b.RowStart[s + 1] - b.RowStart[s];
        b.MaxRowsBelow = std::max(b.MaxRowsBelow, rows - columns);
        entries += static_cast<std::size_t>(rows) * columns - static_cast<std::size_t>(columns) * (columns + 1) / 2;
        const double* block = b.Values + b.ValueStart[s];
        for (int j = 0; j < columns; ++j) {
            const double inverse = 1.0 / block[static_cast<std::size_t>(j) * rows + j];
            if (!std::isfinite(inverse) || inverse == 0.0) {
                return false;
            }
            this->InverseD[b.FirstColumn[s] + j] = inverse;
        }
    }
    this->Position.assign(static_cast<std::size_t>(n), 0);
    for (int j = 0; j < n; ++j) {
        this->Position[perm[j]] = j; // perm: factor row -> point
    }
    this->NonZeros = entries;
    this->Size = n;
    return true;
}

} // namespace detail
} // namespace filters
} // namespace morva
