#pragma once

#include <Eigen/Core>

namespace morva {
namespace detail {

/// The drift columns P (n x k) of a kriging system and the orthogonal factor Q = I - V T V^T
/// of their QR decomposition, with the columns first centred on the constant one (when there
/// is one) and scaled to unit norm: that changes the basis of their range, not the range, and
/// keeps R well conditioned in any units. P c = Pscaled (G^-1 c), so c = G cscaled.
struct DriftBasis
{
    Eigen::MatrixXd V;                ///< n x k, unit lower trapezoidal
    Eigen::MatrixXd T;                ///< k x k, upper triangular
    Eigen::MatrixXd R;                ///< k x k, upper triangular
    Eigen::MatrixXd G;                ///< k x k
    double reciprocalCondition = 0.0; ///< of R, from its singular values
};

/// Drift columns whose smallest singular value (after centring and scaling) falls below this
/// share of the largest leave the drift undetermined.
constexpr double kMinDriftReciprocalCondition = 1e-10;

DriftBasis driftBasis(const Eigen::Ref<const Eigen::MatrixXd>& p);

/// Q^T x and Q x for x (n x d).
Eigen::MatrixXd applyQTransposed(const DriftBasis& q, const Eigen::MatrixXd& x);
Eigen::MatrixXd applyQ(const DriftBasis& q, const Eigen::MatrixXd& x);

/// The drift's least-squares part c0 of y (k x d).
Eigen::MatrixXd driftLeastSquares(const DriftBasis& q, const Eigen::Ref<const Eigen::MatrixXd>& y);

/// y - P c, each entry summed in extended precision and rounded once.
Eigen::MatrixXd driftResidual(const Eigen::Ref<const Eigen::MatrixXd>& y, const Eigen::Ref<const Eigen::MatrixXd>& p,
                              const Eigen::MatrixXd& c);

/// With W = A V for the symmetric A: the n x k matrix Y with Q^T A Q = A - Y V^T - V Y^T.
Eigen::MatrixXd twoSidedUpdate(const DriftBasis& q, const Eigen::MatrixXd& w);

} // namespace detail
} // namespace morva
