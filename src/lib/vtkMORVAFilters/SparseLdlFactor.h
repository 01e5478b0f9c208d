#pragma once

// L D L^T factor of a sparse symmetric matrix in the plain form the panel solves of the surface
// distances read: unit lower triangle by columns, 1 / D, and the fill-reducing permutation.
// Eigen's simplicial LDLT makes it; a supernodal Cholesky (CHOLMOD, when the build found it) can
// make it instead, converted to the same column form, so the solves do not depend on the method.
// The automatic choice takes the supernodal one from kSupernodalRows rows on, with CHOLMOD held to
// one thread (its BLAS and OpenMP threads only spin against the factorisations run side by side):
// measured under load, 0.85x the simplicial one at 10k points, 1.4x at 41k.

#include <Eigen/SparseCore>

#include <vector>

namespace morva {
namespace filters {
namespace detail {

class SparseLdlFactor
{
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

  enum class Method
  {
    Simplicial,  // Eigen's simplicial LDLT; also for indefinite matrices
    Supernodal,  // CHOLMOD's supernodal Cholesky; positive definite matrices only
    Automatic    // supernodal when in the build and large enough, simplicial otherwise or when it fails
  };

  // From this order on the automatic choice is the supernodal factorisation.
  static constexpr int kSupernodalRows = 20000;

  // True when the build has the supernodal factorisation.
  static bool SupernodalAvailable();

  // Factorises the matrix of which `lower` holds the lower triangle (diagonal included).
  // False when it is not factorisable (a zero pivot, or not positive definite for the
  // supernodal method) or when the supernodal method is not in the build; std::bad_alloc when
  // memory is short. The factor is empty after a failure. `GetMethod` tells which one ran.
  bool Compute(const SparseMatrix& lower, Method method = Method::Simplicial);

  void Clear();
  bool Empty() const { return this->Size == 0; }
  int GetSize() const { return this->Size; }
  // The method that produced the factor.
  Method GetMethod() const { return this->Used; }
  // Row of point a in the permuted order the factor works in.
  int Permuted(int a) const { return this->Position[a]; }
  // Stored entries of the strict lower triangle.
  std::size_t GetNumberOfNonZeros() const { return this->Values.size(); }

  const int* Outer() const { return this->OuterIndex.data(); }
  const int* Inner() const { return this->InnerIndex.data(); }
  const double* Entries() const { return this->Values.data(); }
  const double* InverseDiagonal() const { return this->InverseD.data(); }

private:
  bool ComputeSimplicial(const SparseMatrix& lower);
  bool ComputeSupernodal(const SparseMatrix& lower);

  int Size = 0;
  Method Used = Method::Simplicial;
  std::vector<int> OuterIndex; // Size + 1
  std::vector<int> InnerIndex;
  std::vector<double> Values;
  std::vector<double> InverseD;
  std::vector<int> Position;
};

} // namespace detail
} // namespace filters
} // namespace morva
