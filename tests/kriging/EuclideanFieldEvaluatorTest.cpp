#include "kriging/EuclideanFieldEvaluator.h"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <random>
#include <string>

using morva::EuclideanFieldEvaluator;
using Roots = EuclideanFieldEvaluator::Roots;

namespace {

Eigen::MatrixXd randomMatrix(Eigen::Index rows, Eigen::Index cols, double low, double high, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> u(low, high);
    Eigen::MatrixXd m(rows, cols);
    for (Eigen::Index i = 0; i < m.size(); ++i)
        m.data()[i] = u(random);
    return m;
}

// The sums of the definition in extended precision, with the drift.
Eigen::MatrixXd exactField(const Eigen::MatrixXd& s, const Eigen::MatrixXd& w, const Eigen::MatrixXd& p)
{
    const Eigen::Index n = s.rows();
    Eigen::MatrixXd f(p.rows(), 3);
    for (Eigen::Index i = 0; i < p.rows(); ++i)
        for (int c = 0; c < 3; ++c) {
            long double sum = w(n, c);
            for (int d = 0; d < 3; ++d)
                sum += static_cast<long double>(p(i, d)) * w(n + 1 + d, c);
            for (Eigen::Index j = 0; j < n; ++j) {
                long double r2 = 0.0L;
                for (int d = 0; d < 3; ++d) {
                    const long double diff = static_cast<long double>(p(i, d)) - s(j, d);
                    r2 += diff * diff;
                }
                sum += std::sqrt(r2) * w(j, c);
            }
            f(i, c) = static_cast<double>(sum);
        }
    return f;
}

} // namespace

// Above the parallel threshold (N M >= 2^20), with weights that sum to zero as the drift makes
// them (the terms cancel) and evaluation points on control points and far outside the cloud:
// every way of taking the roots stays within 1e-9 of the exact sums.
TEST(EuclideanFieldEvaluator, EveryRootMethodMatchesTheExactSums)
{
    const Eigen::Index n = 3001, m = 600;
    const Eigen::MatrixXd s = randomMatrix(n, 3, -900.0, 900.0, 1u);
    Eigen::MatrixXd w = randomMatrix(n + 4, 3, -1.0, 1.0, 2u);
    w.topRows(n).rowwise() -= w.topRows(n).colwise().mean();
    Eigen::MatrixXd p = randomMatrix(m, 3, -1000.0, 1000.0, 3u);
    p.topRows(10) = s.middleRows(100, 10);                     // on control points: zero distances
    p.row(10) = Eigen::RowVector3d(1e6, -2e6, 5e5);            // far away
    p.row(11) = s.row(7) + Eigen::RowVector3d(1e-9, 0.0, 0.0); // next to one
    const Eigen::MatrixXd exact = exactField(s, w, p);
    const double scale = exact.cwiseAbs().maxCoeff();

    std::vector<Roots> methods{Roots::Exact, Roots::Automatic};
    if (EuclideanFieldEvaluator::refinedRootsAvailable())
        methods.push_back(Roots::Refined);
    for (Roots roots : methods) {
        SCOPED_TRACE(static_cast<int>(roots));
        EuclideanFieldEvaluator evaluator;
        evaluator.build(s, w, true);
        evaluator.setRoots(roots);
        Eigen::MatrixXd f(m, 3);
        evaluator.evaluate(p, 0, f, 0, m, false);
        EXPECT_LE((f - exact).cwiseAbs().maxCoeff(), 1e-9 * scale);
        for (Eigen::Index i = 0; i < m; ++i)
            ASSERT_LE((f.row(i) - exact.row(i)).cwiseAbs().maxCoeff(),
                      1e-9 * exact.row(i).cwiseAbs().maxCoeff() + 1e-12 * scale)
                << "point " << i;
    }
}
