#pragma once

// Private state of vtkSurfaceDistance: the sparse systems, their factorisations and the
// eigenpairs, kept out of the public header so that its users need not parse Eigen's
// sparse and Cholesky modules.

#include "vtkMORVAFilters/vtkSurfaceDistance.h"

#include <vtkType.h>

#include "vtkMORVAFilters/SparseLdlFactor.h"

#include <Eigen/SparseCore>

namespace morva {
namespace filters {
namespace detail {

using SparseMatrix = SparseLdlFactor::SparseMatrix;

// Triangular solves of a sparse LDLT factorisation on a panel of W right-hand sides at
// once, stored row by row (the W values of a point side by side). Each factor entry is then
// read once per panel instead of once per right-hand side: the solves are bound by memory
// traffic through the factor, so a panel of W sources costs little more than one.
class FactorPanel
{
public:
  explicit FactorPanel(const SparseLdlFactor& factor)
    : Outer(factor.Outer())
    , Inner(factor.Inner())
    , Values(factor.Entries())
    , InverseDiagonal(factor.InverseDiagonal())
    , Factor(factor)
    , Size(static_cast<vtkIdType>(factor.GetSize()))
  {
  }

  // Row of point a in the permuted order the factor works in.
  vtkIdType Permuted(vtkIdType a) const { return this->Factor.Permuted(static_cast<int>(a)); }

  // y := (L D L^T)^-1 y, y already permuted (n x W, row by row).
  template <int W>
  void SolvePermuted(double* y) const
  {
    const int* outer = Outer;
    const int* inner = Inner;
    const double* values = Values;
    for (vtkIdType j = 0; j < Size; ++j)
    {
      // A local copy of row j tells the compiler that the updated rows cannot alias it.
      double yj[W];
      bool zero = true;
      for (int c = 0; c < W; ++c)
      {
        yj[c] = y[W * j + c];
        zero = zero && yj[c] == 0.0;
      }
      if (zero)
      {
        continue; // unit heat fills the rows below its source only along the elimination tree
      }
      const int end = outer[j + 1];
      for (int p = outer[j]; p < end; ++p)
      {
        double* yi = y + W * static_cast<vtkIdType>(inner[p]);
        const double l = values[p];
        for (int c = 0; c < W; ++c)
        {
          yi[c] -= l * yj[c];
        }
      }
    }
    for (vtkIdType j = 0; j < Size; ++j)
    {
      const double inverse = InverseDiagonal[j];
      for (int c = 0; c < W; ++c)
      {
        y[W * j + c] *= inverse;
      }
    }
    for (vtkIdType j = Size - 1; j >= 0; --j)
    {
      double* yj = y + W * j;
      double sum[W];
      for (int c = 0; c < W; ++c)
      {
        sum[c] = yj[c];
      }
      const int end = outer[j + 1];
      for (int p = outer[j]; p < end; ++p)
      {
        const double* yi = y + W * static_cast<vtkIdType>(inner[p]);
        const double l = values[p];
        for (int c = 0; c < W; ++c)
        {
          sum[c] -= l * yi[c];
        }
      }
      for (int c = 0; c < W; ++c)
      {
        yj[c] = sum[c];
      }
    }
  }

private:
  const int* Outer; // unit lower triangle by columns, diagonal not stored
  const int* Inner;
  const double* Values;
  const double* InverseDiagonal;
  const SparseLdlFactor& Factor;
  vtkIdType Size;
};

} // namespace detail
} // namespace filters
} // namespace morva

struct vtkSurfaceDistance::Internals
{
  using SparseMatrix = morva::filters::detail::SparseMatrix;
  using Factorisation = morva::filters::detail::SparseLdlFactor;

  // Spectral cache: valid for one surface geometry and one precision.
  bool SpectralValid = false;
  vtkMTimeType SpectralSurfaceTime = 0;
  double SpectralPrecision = 0.0;
  Eigen::VectorXd EigenValues;  // kept eigenvalues, decreasing
  Eigen::MatrixXd EigenVectors; // one column per kept eigenvalue
  struct Embedding
  {
    bool Valid = false;
    Eigen::MatrixXd Points;       // eigenvectors scaled by 1/sqrt(lambda) or 1/lambda
    Eigen::VectorXd SquaredNorms; // of the rows
  };
  Embedding Embeddings[2]; // [0]: 1/sqrt(lambda), [1]: 1/lambda

  // Heat cache: valid for one surface geometry, one time step and the systems present.
  bool HeatValid = false;
  vtkMTimeType HeatSurfaceTime = 0;
  double HeatStep = 0.0;
  bool HasNeumann = false;
  bool HasDirichlet = false;
  SparseMatrix Neumann;   // A + t L, lower triangle
  SparseMatrix Dirichlet; // the same with boundary rows and columns cut, lower triangle
  Factorisation LaplacianFactor;
  Factorisation NeumannFactor;
  Factorisation DirichletFactor;

  // The input was replaced or modified since the time step was last settled: an automatic
  // step is then taken afresh, even over a step the user set before.
  bool InputChangedSinceStep = true;

  // A run produced the current distance matrix (even a 0 x 0 one); the metric check of
  // PrintSelf reports on it.
  bool DistanceMatrixFromRun = false;
};
