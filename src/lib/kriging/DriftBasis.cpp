/*
 * Factors a tall drift matrix p by Householder QR and applies the resulting orthogonal Q without
 * ever forming it. driftBasis centres and scales p so that p G = Q [R; 0], and stores Q as I - V T
 * V^T; the other functions work from that basis, except driftResidual, which needs only p and the
 * coefficients. p must have at least one column and no fewer rows than columns.
 */
#include "kriging/DriftBasis.h"

#include <Eigen/QR>
#include <Eigen/SVD>

namespace morva {
namespace detail {

DriftBasis driftBasis(const Eigen::Ref<const Eigen::MatrixXd>& p)
{
    const Eigen::Index k = p.cols();
    DriftBasis basis;
    basis.G = Eigen::MatrixXd::Identity(k, k);
    Eigen::MatrixXd scaled = p;
    // Centring needs a column of exact ones, because only then is subtracting a mean a column
    // operation that G can record. For a column 10, 11, 12 the values become -1, 0, 1 and G(0, 1)
    // = -11 before scaling.
    if ((p.col(0).array() == 1.0).all()) {
        for (Eigen::Index c = 1; c < k; ++c) {
            const double mean = p.col(c).mean();
            scaled.col(c).array() -= mean;
            basis.G(0, c) = -mean;
        }
    }
    for (Eigen::Index c = 0; c < k; ++c) {
        const double norm = scaled.col(c).norm();
        // A zero column stays zero; R is then singular and reciprocalCondition drops to about
        // zero.
        const double inverse = norm > 0.0 ? 1.0 / norm : 1.0;
        scaled.col(c) *= inverse;
        basis.G.col(c) *= inverse;
    }
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(scaled);
    basis.R = qr.matrixQR().topRows(k).triangularView<Eigen::Upper>();
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(basis.R);
    const Eigen::VectorXd sigma = svd.singularValues();
    basis.reciprocalCondition = sigma(0) > 0.0 ? sigma(k - 1) / sigma(0) : 0.0;

    basis.V = qr.matrixQR().triangularView<Eigen::StrictlyLower>();
    basis.V.diagonal().setOnes();
    const Eigen::VectorXd tau = qr.hCoeffs();
    basis.T = Eigen::MatrixXd::Zero(k, k);
    // Forward accumulation of H_0 H_1 ... H_(k-1) into I - V T V^T.
    for (Eigen::Index i = 0; i < k; ++i) {
        basis.T(i, i) = tau(i);
        if (i > 0) {
            const Eigen::VectorXd vtv = basis.V.leftCols(i).transpose() * basis.V.col(i);
            const Eigen::MatrixXd upper = basis.T.topLeftCorner(i, i);
            basis.T.col(i).head(i) = -tau(i) * (upper * vtv);
        }
    }
    return basis;
}

Eigen::MatrixXd applyQTransposed(const DriftBasis& q, const Eigen::MatrixXd& x)
{
    return x - q.V * (q.T.transpose() * (q.V.transpose() * x));
}

Eigen::MatrixXd applyQ(const DriftBasis& q, const Eigen::MatrixXd& x)
{
    return x - q.V * (q.T * (q.V.transpose() * x));
}

Eigen::MatrixXd driftLeastSquares(const DriftBasis& q, const Eigen::Ref<const Eigen::MatrixXd>& y)
{
    const Eigen::Index k = q.R.rows();
    // R^-1 times the first k rows of Q^T y fits the scaled columns; G turns that into coefficients
    // of p itself.
    return q.G * q.R.triangularView<Eigen::Upper>().solve(applyQTransposed(q, y).topRows(k));
}

Eigen::MatrixXd driftResidual(const Eigen::Ref<const Eigen::MatrixXd>& y, const Eigen::Ref<const Eigen::MatrixXd>& p,
                              const Eigen::MatrixXd& c)
{
    Eigen::MatrixXd r(y.rows(), y.cols());
    for (Eigen::Index d = 0; d < y.cols(); ++d)
        for (Eigen::Index i = 0; i < y.rows(); ++i) {
            long double sum = y(i, d);
            for (Eigen::Index t = 0; t < p.cols(); ++t)
                sum -= static_cast<long double>(p(i, t)) * c(t, d);
            r(i, d) = static_cast<double>(sum);
        }
    return r;
}

// Expects w = A V with A symmetric, and returns the Y for which Q^T A Q = A - Y V^T - V Y^T.
Eigen::MatrixXd twoSidedUpdate(const DriftBasis& q, const Eigen::MatrixXd& w)
{
    // Q^T A Q = A - W T V^T - V T^T W^T + V T^T (V^T W) T V^T; the last term split evenly.
    const Eigen::MatrixXd x = w * q.T;
    const Eigen::MatrixXd m = q.T.transpose() * (q.V.transpose() * w) * q.T;
    return x - 0.5 * q.V * m;
}

} // namespace detail
} // namespace morva
