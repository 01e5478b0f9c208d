#pragma once

// Triangular solves of a sparse factor (SparseLdlFactor, either form) on a panel of W
// right-hand sides at once, stored row by row (the W values of a point side by side). Each
// factor entry is then read once per panel instead of once per right-hand side: the solves are
// bound by memory traffic through the factor, so a panel of W sources costs little more than one.

#include "sparsefactor/SparseLdlFactor.h"

#include <vtkType.h>

#include <vector>

namespace morva {
namespace filters {
namespace detail {

class FactorPanel
{
public:
    explicit FactorPanel(const SparseLdlFactor& factor) : Factor(factor) {}

    // Row of point a in the permuted order the factor works in.
    vtkIdType Permuted(vtkIdType a) const { return this->Factor.Permuted(static_cast<int>(a)); }

    // y := A^-1 y, y already permuted (n x W, row by row); W is 1, 2, 4 or 8.
    template <int W>
    void SolvePermuted(double* y) const;

    // The same for a y that is zero but in the `count` rows `from` (permuted; a heat source is
    // one unit row): the forward sweep then visits only the supernodes on the elimination-tree
    // paths from those rows to the root, the only ones it fills. The result is the full solve's.
    template <int W>
    void SolvePermutedFrom(double* y, const int* from, int count) const;

private:
    template <int W>
    void Solve(double* y, const int* visit, int count) const;
    // The supernodes on the paths from the rows `from` to the root, ascending.
    std::vector<int> PathsToRoot(const int* from, int count) const;

    const SparseLdlFactor& Factor;
};

// Built in the source for these widths only.
extern template void FactorPanel::SolvePermuted<1>(double* y) const;
extern template void FactorPanel::SolvePermuted<2>(double* y) const;
extern template void FactorPanel::SolvePermuted<4>(double* y) const;
extern template void FactorPanel::SolvePermuted<8>(double* y) const;
extern template void FactorPanel::SolvePermutedFrom<1>(double* y, const int* from, int count) const;
extern template void FactorPanel::SolvePermutedFrom<2>(double* y, const int* from, int count) const;
extern template void FactorPanel::SolvePermutedFrom<4>(double* y, const int* from, int count) const;
extern template void FactorPanel::SolvePermutedFrom<8>(double* y, const int* from, int count) const;

} // namespace detail
} // namespace filters
} // namespace morva
