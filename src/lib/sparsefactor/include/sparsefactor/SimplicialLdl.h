#pragma once

// Up-looking sparse L D L^T factorisation, also of indefinite matrices: the algorithm of Eigen's
// simplicial LDLT with its AMD ordering, operation for operation (the factor is Eigen's bit for
// bit), writing the factor straight into blocks on huge pages. Eigen's own keeps it in a sparse
// matrix of its own, which the solves could not read without a copy: profiled on a surface piece
// of 50k points, the copy and the page faults of the two fresh factors took about a fifth of the
// factorisation's time, on the thread every other piece ended up waiting for.

#include "korpo/HugePageBlock.h"

#include <Eigen/SparseCore>

#include <vector>

namespace morva {
namespace filters {
namespace detail {

class SimplicialLdl
{
public:
    using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

    // Factorises the matrix of which `lower` holds the lower triangle (diagonal included).
    // False at a zero pivot; std::bad_alloc when memory is short.
    bool Compute(const SparseMatrix& lower);

    // Unit lower triangle by columns (diagonal not stored), rows ascending in each column.
    std::vector<int> Outer;      // n + 1
    korpo::HugePageBlock Inner;  // int[Outer[n]]
    korpo::HugePageBlock Values; // double[Outer[n]]
    std::vector<double> Diagonal;
    std::vector<int> Position; // factor row of each point

private:
    // Elimination tree of the permuted upper triangle `upper`, and the column starts of L.
    void Analyse(const SparseMatrix& upper, std::vector<int>& parent);
    bool Factorise(const SparseMatrix& upper, const std::vector<int>& parent);
};

} // namespace detail
} // namespace filters
} // namespace morva
