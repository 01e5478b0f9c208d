#pragma once

#include "kriging/DriftBasis.h"
#include "kriging/EuclideanFieldEvaluator.h"

#include <Eigen/Core>

#include <vector>

namespace morva {

/// The Euclidean kriging matrix of three-dimensional points, A = (|s_i - s_j|) with the nuggets
/// on its diagonal, known through its products only: each is computed from the points (exact
/// distances, O(n^2), each computed once for its two entries), no matrix is stored or read.
///
/// With a basis Q of the drift columns (DriftBasis) it also gives what the solvers that
/// eliminate those columns need: Q^T A Q applied to a vector, and the block of Q^T A Q below
/// and right of the drift's k rows and columns, negated and rounded to single precision.
class DistanceOperator
{
public:
    /// Both are referenced, not copied: they must outlive the operator.
    DistanceOperator(const Eigen::MatrixXd& points, const Eigen::ArrayXd& nuggets);

    /// A u for u of n x d.
    Eigen::MatrixXd product(const Eigen::MatrixXd& u);

    /// The distances from each row of `targets` to the `sources` (both x 3), times u (one row
    /// per source, d columns): no nuggets. `evaluator` is the one packing the sources.
    static Eigen::MatrixXd crossProduct(EuclideanFieldEvaluator& evaluator, const Eigen::MatrixXd& sources,
                                        const Eigen::MatrixXd& u, const Eigen::MatrixXd& targets);

    /// Q^T A Q x for x of n x d.
    Eigen::MatrixXd transformedProduct(const detail::DriftBasis& q, const Eigen::MatrixXd& x);

    /// The lower triangle (diagonal included) of -(Q^T A Q) below and right of the first k rows
    /// and columns, k the columns of q.V (1 or 4), rounded to single precision into `lower`
    /// ((n - k) square, its strict upper triangle not written). Each entry is computed alone,
    /// from the points, so the result does not depend on the threads.
    void reducedLower(const detail::DriftBasis& q, Eigen::Ref<Eigen::MatrixXf> lower);
    /// The same in double precision.
    void reducedLower(const detail::DriftBasis& q, Eigen::Ref<Eigen::MatrixXd> lower);

private:
    /// out (n x 4) = D u for the distances D between the points (no nuggets), u of 4 columns at most.
    void distanceProduct(const Eigen::Ref<const Eigen::MatrixXd>& u, Eigen::MatrixXd& out);
    template <typename Matrix>
    void fillReducedLower(const detail::DriftBasis& q, Eigen::Ref<Matrix> lower);

    const Eigen::MatrixXd& m_points;
    const Eigen::ArrayXd& m_nuggets;
    // Kept from one product to the next: the points and weights as packed columns, and the sums
    // of the groups of tiles.
    static constexpr long kGroups = 16;
    Eigen::MatrixXd m_xyz, m_weights;
    std::vector<Eigen::MatrixXd> m_sums;
};

} // namespace morva
