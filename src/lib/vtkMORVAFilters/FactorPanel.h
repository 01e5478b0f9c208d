#pragma once

// Triangular solves of a sparse factor (SparseLdlFactor, either form) on a panel of W
// right-hand sides at once, stored row by row (the W values of a point side by side). Each
// factor entry is then read once per panel instead of once per right-hand side: the solves are
// bound by memory traffic through the factor, so a panel of W sources costs little more than one.

#include "vtkMORVAFilters/SparseLdlFactor.h"

#include <vtkType.h>


namespace morva {
namespace filters {
namespace detail {

class FactorPanel
{
public:
  explicit FactorPanel(const SparseLdlFactor& factor)
    : Factor(factor)
  {
  }

  // Row of point a in the permuted order the factor works in.
  vtkIdType Permuted(vtkIdType a) const { return this->Factor.Permuted(static_cast<int>(a)); }

  // y := A^-1 y, y already permuted (n x W, row by row); W is 1, 2, 4 or 8.
  template <int W>
  void SolvePermuted(double* y) const;

private:
  const SparseLdlFactor& Factor;
};

// Built in the source for these widths only.
extern template void FactorPanel::SolvePermuted<1>(double* y) const;
extern template void FactorPanel::SolvePermuted<2>(double* y) const;
extern template void FactorPanel::SolvePermuted<4>(double* y) const;
extern template void FactorPanel::SolvePermuted<8>(double* y) const;

} // namespace detail
} // namespace filters
} // namespace morva
