#pragma once

// Kriging systems for the solver tests: scattered points, the assembled systems with their
// nuggets, a right-hand side, and the exact dense solution to compare with.

#include <Eigen/Dense>

#include <cmath>
#include <random>

namespace krigingtest {

// Scattered points in a body-sized box `offset` away from the origin, `unit` per metre.
inline Eigen::MatrixXd boxPoints(int n, double unit, double offset, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Eigen::MatrixXd p(n, 3);
    const double size[3] = {1.8, 0.6, 0.4};
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            p(i, c) = unit * (offset + size[c] * u(random));
    return p;
}

// The kriging system with a linear drift, nuggets on the diagonal.
inline Eigen::MatrixXd system(const Eigen::MatrixXd& p, double nugget)
{
    const Eigen::Index n = p.rows(), k = p.cols() + 1;
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n + k, n + k);
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            a(i, j) = i == j ? nugget : (p.row(i) - p.row(j)).norm();
    a.block(0, n, n, 1).setOnes();
    a.block(0, n + 1, n, k - 1) = p;
    a.block(n, 0, k, n) = a.block(0, n, n, k).transpose();
    return a;
}

// The kriging system without a drift: the distances, nuggets on the diagonal.
inline Eigen::MatrixXd distanceSystem(const Eigen::MatrixXd& p, const Eigen::ArrayXd& nuggets)
{
    return system(p, 0.0).topLeftCorner(p.rows(), p.rows()) + Eigen::MatrixXd(nuggets.matrix().asDiagonal());
}

inline Eigen::MatrixXd rightHandSide(const Eigen::MatrixXd& p)
{
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(p.rows() + p.cols() + 1, p.cols());
    for (Eigen::Index i = 0; i < p.rows(); ++i)
        for (Eigen::Index c = 0; c < p.cols(); ++c)
            b(i, c) = 0.05 * p(i, c) + 0.02 * std::abs(p(i, (c + 1) % p.cols())) * std::sin(7.0 * i);
    return b;
}

// The exact dense solution: LU, then refinement with residuals in extended precision until
// the correction no longer matters.
inline Eigen::MatrixXd exactSolution(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b)
{
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(a);
    Eigen::MatrixXd x = lu.solve(b);
    const Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic> al = a.cast<long double>();
    for (int step = 0; step < 4; ++step) {
        const Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic> r =
            b.cast<long double>() - al * x.cast<long double>();
        x += lu.solve(r.cast<double>());
    }
    return x;
}

inline double relativeError(const Eigen::MatrixXd& x, const Eigen::MatrixXd& exact)
{
    return (x - exact).cwiseAbs().maxCoeff() / exact.cwiseAbs().maxCoeff();
}

} // namespace krigingtest
