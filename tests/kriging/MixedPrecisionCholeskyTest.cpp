#include "kriging/DenseLuSolver.h"
#include "kriging/MixedPrecisionCholesky.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include <string>

using morva::DenseLuSolver;
using morva::MixedPrecisionCholesky;

namespace {

// A symmetric positive definite matrix of order m with eigenvalues spread from 1 to 1 / rcond,
// shifted by `shift` (a negative shift past 1 makes it indefinite).
Eigen::MatrixXd spread(int m, double rcond, double shift, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    Eigen::MatrixXd g(m, m);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i)
            g(i, j) = normal(random);
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(g);
    const Eigen::MatrixXd q = qr.householderQ();
    Eigen::VectorXd lambda(m);
    for (int i = 0; i < m; ++i)
        lambda(i) = std::pow(rcond, -double(i) / (m - 1)) + shift;
    return q * lambda.asDiagonal() * q.transpose();
}

std::vector<bool> lapackChoices()
{
    std::vector<bool> list{false};
    if (DenseLuSolver::optimisedLapackAvailable())
        list.push_back(true);
    return list;
}

} // namespace

// Solved to the accuracy of a double solve, on both sides of the parallel threshold; a zero
// right-hand side column gives exactly zero; only the lower triangle is read.
TEST(MixedPrecisionCholesky, SolvesToDoublePrecisionAccuracy)
{
    struct Case
    {
        int m;
        double rcond;
    };
    const Case cases[] = {{60, 1e-2}, {300, 1e-5}, {1100, 1e-4}};
    for (const Case& c : cases)
        for (bool lapack : lapackChoices()) {
            SCOPED_TRACE("m " + std::to_string(c.m) + ", LAPACK " + std::to_string(lapack));
            const Eigen::MatrixXd s = spread(c.m, c.rcond, 0.0, 3u);
            Eigen::MatrixXd b = Eigen::MatrixXd::Random(c.m, 3);
            b.col(1).setZero();
            const Eigen::MatrixXd exact = s.ldlt().solve(b);
            Eigen::MatrixXd lower = s;
            lower.triangularView<Eigen::StrictlyUpper>().setConstant(std::nan(""));
            Eigen::MatrixXd x = b;
            const MixedPrecisionCholesky::Result r =
                MixedPrecisionCholesky::solve(lower, s.cwiseAbs().colwise().sum().maxCoeff(), x, lapack);
            ASSERT_TRUE(r.solved);
            EXPECT_GT(r.products, 0);
            // An estimate of 1 / (|S|_1 |S^-1|_1): never below it, and close.
            const double trueReciprocal =
                1.0 / (s.cwiseAbs().colwise().sum().maxCoeff() * s.inverse().cwiseAbs().colwise().sum().maxCoeff());
            EXPECT_GE(r.reciprocalCondition, 0.99 * trueReciprocal);
            EXPECT_LE(r.reciprocalCondition, 10.0 * trueReciprocal);
            EXPECT_TRUE((x.col(1).array() == 0.0).all());
            const double error = (x - exact).cwiseAbs().maxCoeff() / exact.cwiseAbs().maxCoeff();
            EXPECT_LE(error, 1e-9);
        }
}

// Where the single precision factor cannot serve, the caller's matrix and right-hand side are
// left as they were.
TEST(MixedPrecisionCholesky, DeclinesWhereTheSinglePrecisionFactorCannotServe)
{
    struct Case
    {
        const char* what;
        double rcond, shift;
    };
    const Case cases[] = {
        {"indefinite", 1e-2, -2.0},
        {"beyond single precision", 1e-9, 0.0},
    };
    for (const Case& c : cases)
        for (bool lapack : lapackChoices()) {
            SCOPED_TRACE(std::string(c.what) + ", LAPACK " + std::to_string(lapack));
            const Eigen::MatrixXd s = spread(80, c.rcond, c.shift, 5u);
            const Eigen::MatrixXd b = Eigen::MatrixXd::Random(80, 2);
            Eigen::MatrixXd x = b;
            const MixedPrecisionCholesky::Result r =
                MixedPrecisionCholesky::solve(s, s.cwiseAbs().colwise().sum().maxCoeff(), x, lapack);
            EXPECT_FALSE(r.solved);
            EXPECT_TRUE(x == b);
        }
}

// Products computed from the points round each of their terms: the true residual then stays a
// few times above eps |S| |x| however close x gets. The solve stops there (at a double solve's
// accuracy) instead of spending its products and declining. And a factor a little worse
// conditioned than single precision comfortably holds still preconditions well enough.
TEST(MixedPrecisionCholesky, ReachesDoubleAccuracyWhereProductsRoundOrTheFactorIsPoor)
{
    struct Case
    {
        const char* what;
        double rcond; // in the 2-norm (see spread)
        double noise; // of each product entry, in eps |S| |x|
    };
    const Case cases[] = {
        {"products rounded at three times eps |S| |x|", 1e-5, 3.0},
        {"reciprocal condition (1-norm) about 1.5e-8", 2e-7, 0.0},
    };
    for (const Case& c : cases)
        for (bool lapack : lapackChoices()) {
            SCOPED_TRACE(std::string(c.what) + ", LAPACK " + std::to_string(lapack));
            const int m = 300;
            const Eigen::MatrixXd s = spread(m, c.rcond, 0.0, 7u);
            const double norm = s.cwiseAbs().colwise().sum().maxCoeff();
            const Eigen::MatrixXd b = Eigen::MatrixXd::Random(m, 3);
            const Eigen::MatrixXd exact = s.ldlt().solve(b);
            Eigen::MatrixXf lower = s.cast<float>();
            std::mt19937_64 random(11u);
            std::uniform_real_distribution<double> sign(-1.0, 1.0);
            const MixedPrecisionCholesky::Product product = [&](const Eigen::MatrixXd& x, Eigen::MatrixXd& y) {
                y = s * x;
                for (Eigen::Index j = 0; j < x.cols(); ++j) {
                    const double size =
                        c.noise * std::numeric_limits<double>::epsilon() * norm * x.col(j).cwiseAbs().maxCoeff();
                    for (Eigen::Index i = 0; i < m; ++i)
                        y(i, j) += size * sign(random);
                }
            };
            Eigen::MatrixXd x = b;
            const MixedPrecisionCholesky::Result r = MixedPrecisionCholesky::solve(lower, norm, product, x, lapack);
            ASSERT_TRUE(r.solved);
            EXPECT_LE(r.products, 20);
            EXPECT_LE((x - exact).cwiseAbs().maxCoeff() / exact.cwiseAbs().maxCoeff(), 1e-9);
        }
}
