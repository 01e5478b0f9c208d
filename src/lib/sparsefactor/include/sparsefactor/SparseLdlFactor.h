#pragma once

// Factor of a sparse symmetric matrix in the plain form the panel solves of the surface
// distances read, in one of two forms:
// - simplicial (Eigen's up-looking LDLT, bit for bit, also for indefinite matrices; SimplicialLdl):
//   unit lower triangle by columns and 1 / D;
// - supernodal (CHOLMOD for its ordering and symbolic analysis): L L^T in
//   CHOLMOD's supernodal layout, dense column blocks of columns sharing their row pattern.
//   Converting it to columns cost more than the factorisation itself, and the solves read the
//   blocks faster than columns. The numeric factorisation is our own (SupernodalCholesky): one
//   thread without parallel regions, the factor on huge pages; CHOLMOD's, which entered several
//   parallel regions per supernode and faulted its factor in 4 KiB at a time, stays as a reference.
// Both with the fill-reducing permutation. The automatic choice takes the supernodal one from
// kSupernodalRows rows on (measured on surface Laplacians: level with the simplicial one at 4k
// points, faster above), with the BLAS held to one thread (its threads only spin against the
// factorisations run side by side). Matrices of one pattern (the heat method's) can share one
// ordering and symbolic analysis.

#include "korpo/HugePageBlock.h"

#include <Eigen/SparseCore>

#include <cstddef>
#include <memory>
#include <vector>

namespace morva {
namespace filters {
namespace detail {

using korpo::HugePageBlock;

class SparseLdlFactor
{
public:
    using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

    enum class Method {
        Simplicial, // simplicial LDLT (Eigen's); also for indefinite matrices
        Supernodal, // supernodal Cholesky over CHOLMOD's analysis; positive definite matrices only
        Automatic,  // supernodal when large enough, simplicial otherwise or when it fails
        // The same factor by CHOLMOD's own numeric factorisation: slower (its parallel regions and
        // memory), kept as the reference the supernodal one is checked against.
        SupernodalReference
    };

    // From this order on the automatic choice is the supernodal factorisation.
    static constexpr int kSupernodalRows = 5000;

    // The supernodal factorisation is always built (CHOLMOD is required); kept for callers that ask.
    static bool SupernodalAvailable();
    // True when the automatic choice tries the supernodal factorisation first at this order.
    static bool PrefersSupernodal(Eigen::Index rows) { return SupernodalAvailable() && rows >= kSupernodalRows; }

    // Ordering and supernodal structure of one pattern, for the supernodal factorisations of
    // every matrix storing the same entries. Read-only once made: factorisations running side
    // by side may share it.
    class Analysis;
    // The analysis of the pattern of `lower`; null when the pattern cannot be analysed;
    // std::bad_alloc when memory is short.
    static std::shared_ptr<const Analysis> Analyse(const SparseMatrix& lower);

    // Factorises the matrix of which `lower` holds the lower triangle (diagonal included).
    // False when it is not factorisable (a zero pivot, or not positive definite for the
    // supernodal method); std::bad_alloc when memory is short. The factor is empty after a
    // failure. `GetMethod` tells which one ran.
    // `analysis`, when given, must come from a matrix with the same stored entries; the
    // supernodal method then skips its own ordering and analysis.
    bool Compute(const SparseMatrix& lower, Method method = Method::Simplicial, const Analysis* analysis = nullptr);

    void Clear();
    bool Empty() const { return this->Size == 0; }
    int GetSize() const { return this->Size; }
    // The method that produced the factor.
    Method GetMethod() const { return this->Used; }
    bool IsSupernodal() const
    {
        return this->Size > 0 && (this->Used == Method::Supernodal || this->Used == Method::SupernodalReference);
    }
    // Row of point a in the permuted order the factor works in.
    int Permuted(int a) const { return this->Position[a]; }
    // Stored entries of the strict lower triangle (for the supernodal form those the solves
    // read, explicit zeros included).
    std::size_t GetNumberOfNonZeros() const { return this->NonZeros; }

    // Simplicial form: unit lower triangle by columns (diagonal not stored) and 1 / D.
    const int* Outer() const { return this->OuterIndex.data(); }
    const int* Inner() const { return static_cast<const int*>(this->InnerIndex.Get()); }
    const double* Entries() const { return static_cast<const double*>(this->Values.Get()); }
    const double* InverseDiagonal() const { return this->InverseD.data(); }

    // Supernodal form: supernode s holds the columns [FirstColumn[s], FirstColumn[s + 1]) as a
    // dense column-major block of the rows Rows[RowStart[s] ...  RowStart[s + 1]) (its own
    // columns first), at Values + ValueStart[s]; L L^T, 1 / diag(L) in InverseDiagonal.
    struct Supernodes
    {
        int Count = 0;
        const int* FirstColumn = nullptr;
        const int* RowStart = nullptr;
        const int* ValueStart = nullptr;
        const int* Rows = nullptr;
        const double* Values = nullptr;
        int MaxRowsBelow = 0; // the most rows below the own columns of any supernode
    };
    const Supernodes& GetSupernodes() const { return this->Blocks; }

private:
    class CholmodFactor;
    class Symbolic;

    bool ComputeSimplicial(const SparseMatrix& lower);
    bool ComputeSupernodal(const SparseMatrix& lower, const Analysis* analysis, bool reference);
    bool FinishSupernodal(const int* perm);

    int Size = 0;
    Method Used = Method::Simplicial;
    std::size_t NonZeros = 0;
    std::vector<int> OuterIndex; // Size + 1
    HugePageBlock InnerIndex;    // int[NonZeros]
    HugePageBlock Values;        // double[NonZeros]
    std::vector<double> InverseD;
    std::vector<int> Position;
    std::shared_ptr<CholmodFactor> Supernodal; // owns the blocks made by CHOLMOD
    std::shared_ptr<const Symbolic> Structure; // the structure of the own supernodal factor
    HugePageBlock SupernodalValues;            // and its blocks
    Supernodes Blocks;
};

} // namespace detail
} // namespace filters
} // namespace morva
