#pragma once

#include <Eigen/Core>

#include <functional>

namespace morva {

/// Solves a dense symmetric positive definite system S x = b to the accuracy of a double
/// precision Cholesky solve, with the factorisation in single precision: about twice as fast,
/// and half the memory traffic. The single precision factor preconditions conjugate gradients
/// whose products and residuals are in double precision; they stop at a backward error of
/// eps |S| |x| (the level a double factorisation reaches), each converged column confirmed on
/// its true residual (within the rounding of the products: a few times that).
///
/// It declines, leaving S and b untouched, when the single precision factor cannot serve: S not
/// definite in single precision, too badly conditioned for it, or the iterations not converging.
/// The caller then factorises in double precision.
class MixedPrecisionCholesky
{
public:
    struct Result
    {
        bool solved = false;
        /// 1-norm estimate of S from the single precision factor (0 when not factorised); it is
        /// trusted only down to the floor below which the solver declines.
        double reciprocalCondition = 0.0;
        /// Products with S made by the iterations.
        int products = 0;
    };

    /// Below this reciprocal condition of S the single precision factor is too far from S for
    /// the iterations to be worth it, and its own estimate too rough. Above it the factor is
    /// kept and iterated on: even a little past 1 / eps (single) its products converge in a few
    /// steps, far cheaper than a double factorisation; where they do not, the solve declines.
    static constexpr double kMinReciprocalCondition = 1e-8;

    /// `s`: m x m, only its lower triangle (diagonal included) is read; `oneNorm`: its 1-norm;
    /// `b`: m x d, overwritten by the solution when solved. `lapack`: factorise with LAPACK's
    /// spotrf (the caller knows an optimised one is loaded), Eigen otherwise. Throws
    /// std::bad_alloc when the single precision copy does not fit.
    static Result solve(const Eigen::Ref<const Eigen::MatrixXd>& s, double oneNorm, Eigen::Ref<Eigen::MatrixXd> b,
                        bool lapack);

    /// y = S x for x of m x d (y sized by the callee).
    using Product = std::function<void(const Eigen::MatrixXd& x, Eigen::MatrixXd& y)>;

    /// The same where S is known only through its products: `lower` holds the lower triangle of
    /// S rounded to single precision (the rest is not read) and is overwritten by the factor;
    /// S and b untouched when it declines.
    static Result solve(Eigen::Ref<Eigen::MatrixXf> lower, double oneNorm, const Product& product,
                        Eigen::Ref<Eigen::MatrixXd> b, bool lapack);

    /// The 1-norm of the symmetric matrix held in the lower triangle of `lower` (summed in
    /// double whatever the matrix holds).
    static double symmetricOneNorm(const Eigen::Ref<const Eigen::MatrixXf>& lower);
    static double symmetricOneNorm(const Eigen::Ref<const Eigen::MatrixXd>& lower);
};

} // namespace morva
