#pragma once

// Numeric supernodal Cholesky factorisation L L^T of a sparse symmetric positive definite matrix
// over a given supernodal structure (the ordering and supernodes of a symbolic analysis), on one
// thread. The factor is written in the structure's own layout: supernode s holds the columns
// [Super[s], Super[s + 1]) as a dense column-major block of the rows Ls[Lpi[s] ... Lpi[s + 1])
// (its own columns first, all ascending) at Lx + Lpx[s].
//
// Left-looking: each supernode gathers the updates of the supernodes below it in the
// elimination tree that touch its columns, then factorises its block. Small blocks are handled
// by plain loops, large ones by the BLAS and LAPACK.

#include <cstddef>
#include <vector>

namespace morva {
namespace filters {
namespace detail {

struct SupernodalStructure
{
    int Size = 0;               // order of the matrix
    int Count = 0;              // supernodes
    const int* Super = nullptr; // Count + 1: first column of each supernode
    const int* Lpi = nullptr;   // Count + 1: start of each supernode's rows in Ls
    const int* Lpx = nullptr;   // Count + 1: start of each supernode's block in Lx
    const int* Ls = nullptr;    // row indices
    std::vector<int> SuperOf;   // Size: supernode of each column
    // Where the stored entry k of the matrix (lower triangle, in the analysed pattern's order)
    // goes in Lx; the permutation is folded in.
    std::vector<unsigned> Scatter; // Lx offsets are ints in the structure, so they fit
    std::size_t FactorSize() const { return static_cast<std::size_t>(this->Lpx[this->Count]); }

    // Fills SuperOf from the supernodes.
    void MapColumns();
};

// Factorises the matrix whose stored entries (in the analysed pattern's order) are `values`
// into `lx`, which must hold FactorSize() zeros. False when the matrix is not positive definite
// (a pivot not positive or not finite); `lx` then holds a partial factor.
bool FactoriseSupernodal(const SupernodalStructure& structure, const double* values, double* lx);

} // namespace detail
} // namespace filters
} // namespace morva
