#include "sparsefactor/SimplicialLdl.h"

#include <Eigen/OrderingMethods>

namespace morva {
namespace filters {
namespace detail {

bool SimplicialLdl::Compute(const SparseMatrix& lower)
{
    const auto n = static_cast<int>(lower.rows());
    // The fill-reducing ordering and the permuted upper triangle, as Eigen's simplicial
    // factorisations make them (the same calls): the factor depends on both.
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> inverse;
    {
        SparseMatrix symmetric;
        symmetric = lower.selfadjointView<Eigen::Lower>();
        Eigen::AMDOrdering<int> ordering;
        ordering(symmetric, inverse);
    }
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> permutation;
    if (inverse.size() > 0) {
        permutation = inverse.inverse();
    }
    SparseMatrix upper(n, n);
    upper.selfadjointView<Eigen::Upper>() = lower.selfadjointView<Eigen::Lower>().twistedBy(permutation);
    this->Position.resize(static_cast<std::size_t>(n));
    for (int a = 0; a < n; ++a) {
        this->Position[a] = permutation.size() > 0 ? permutation.indices()[a] : a;
    }
    std::vector<int> parent;
    this->Analyse(upper, parent);
    return this->Factorise(upper, parent);
}

void SimplicialLdl::Analyse(const SparseMatrix& upper, std::vector<int>& parent)
{
    const auto n = static_cast<int>(upper.rows());
    parent.assign(static_cast<std::size_t>(n), -1);
    std::vector<int> counts(static_cast<std::size_t>(n), 0);
    std::vector<int> tags(static_cast<std::size_t>(n), -1);
    for (int k = 0; k < n; ++k) {
        // The pattern of row k: every node reached in the tree from the entries above the diagonal.
        tags[k] = k;
        for (SparseMatrix::InnerIterator it(upper, k); it; ++it) {
            for (int i = static_cast<int>(it.index()); i < k && tags[i] != k; i = parent[i]) {
                if (parent[i] == -1) {
                    parent[i] = k;
                }
                ++counts[i];
                tags[i] = k;
            }
        }
    }
    this->Outer.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 0; k < n; ++k) {
        this->Outer[k + 1] = this->Outer[k] + counts[k];
    }
}

bool SimplicialLdl::Factorise(const SparseMatrix& upper, const std::vector<int>& parent)
{
    const auto n = static_cast<int>(upper.rows());
    const int* lp = this->Outer.data();
    const auto entries = static_cast<std::size_t>(lp[n]);
    this->Inner = korpo::HugePageBlock(entries * sizeof(int));
    this->Values = korpo::HugePageBlock(entries * sizeof(double));
    this->Diagonal.resize(static_cast<std::size_t>(n));
    auto* li = static_cast<int*>(this->Inner.Get());
    auto* lx = static_cast<double*>(this->Values.Get());
    double* diagonal = this->Diagonal.data();
    const int* up = parent.data();

    // y is zero between rows: each row clears what it scattered. `filled`: entries of each
    // column so far; `tags` marks the nodes already in the current row's pattern.
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    std::vector<int> pattern(static_cast<std::size_t>(n));
    std::vector<int> tags(static_cast<std::size_t>(n), -1);
    std::vector<int> filled(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k) {
        // The pattern of row k in topological order, and A(0:k, k) scattered into y.
        int top = n;
        tags[k] = k;
        for (SparseMatrix::InnerIterator it(upper, k); it; ++it) {
            int i = static_cast<int>(it.index());
            if (i > k) {
                continue;
            }
            y[i] += it.value();
            int length = 0;
            for (; tags[i] != k; i = up[i]) {
                pattern[length++] = i;
                tags[i] = k;
            }
            while (length > 0) {
                pattern[--top] = pattern[--length];
            }
        }
        // Row k of L by a sparse triangular solve, and D(k).
        double d = y[k];
        y[k] = 0.0;
        for (; top < n; ++top) {
            const int i = pattern[top];
            const double yi = y[i];
            y[i] = 0.0;
            const double lki = yi / diagonal[i];
            const int end = lp[i] + filled[i];
            int p = lp[i];
            for (; p < end; ++p) {
                y[li[p]] -= lx[p] * yi;
            }
            d -= lki * yi;
            li[p] = k;
            lx[p] = lki;
            ++filled[i];
        }
        diagonal[k] = d;
        if (d == 0.0) {
            return false;
        }
    }
    return true;
}

} // namespace detail
} // namespace filters
} // namespace morva
