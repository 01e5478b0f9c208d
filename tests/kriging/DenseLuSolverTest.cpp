/*
 * Tests the dense solver on systems shaped like those of kriging, with each backend that
 * backends() reports. Right-hand sides are made from a known solution, so the error can be
 * measured directly, and the reciprocal condition estimate is checked for both sound and singular
 * matrices. The solver works in place, so the matrices passed to it must not be reused as inputs.
 */
#include "kriging/DenseLuSolver.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

using morva::DenseLuSolver;

namespace {

// A distance-kernel system with a drift, like the kriging's, in given units.
Eigen::MatrixXd krigingLikeSystem(int n, double unit)
{
    // Eigen's Random() draws from std::rand, so reseeding here gives the same points for each
    // unit, differing only in scale.
    std::srand(7);
    Eigen::MatrixXd p = Eigen::MatrixXd::Random(n, 3) * unit;
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n + 4, n + 4);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a(i, j) = (p.row(i) - p.row(j)).norm();
    // The drift is a column of ones and the three coordinates, mirrored below; the last 4 x 4
    // block stays zero. The mirror copies these columns, so they must be filled first.
    a.block(0, n, n, 1).setOnes();
    a.block(0, n + 1, n, 3) = p;
    a.block(n, 0, 4, n) = a.block(0, n, n, 4).transpose();
    return a;
}

std::vector<DenseLuSolver::Backend> backends()
{
    std::vector<DenseLuSolver::Backend> list{DenseLuSolver::Backend::Eigen};
    if (DenseLuSolver::optimisedLapackAvailable())
        list.push_back(DenseLuSolver::Backend::Lapack);
    return list;
}

} // namespace

TEST(DenseLuSolver, EveryBackendSolvesAndEstimatesTheSameConditionInAnyUnit)
{
    for (DenseLuSolver::Backend backend : backends()) {
        SCOPED_TRACE(static_cast<int>(backend));
        // Zero means not measured yet: unit 1 sets the value and unit 1000 must agree within a
        // factor of ten. It restarts for each backend, so backends are not compared with each
        // other.
        double firstCondition = 0.0;
        for (double unit : {1.0, 1000.0}) {
            const Eigen::MatrixXd a = krigingLikeSystem(300, unit);
            const Eigen::MatrixXd x = Eigen::MatrixXd::Random(a.rows(), 3);
            Eigen::MatrixXd b = a * x;
            Eigen::MatrixXd lu = a;
            const DenseLuSolver::Result r = DenseLuSolver::solveInPlace(lu, b, backend);
            ASSERT_TRUE(r.factorised);
            // A silent switch to another backend would leave the requested one untested.
            EXPECT_EQ(r.backend, backend);
            EXPECT_LT((b - x).norm() / x.norm(), 1e-8);
            // The power-of-two equilibration makes the estimate independent of the units of the
            // points relative to the unit drift column.
            if (firstCondition == 0.0)
                firstCondition = r.reciprocalCondition;
            else
                EXPECT_NEAR(std::log10(r.reciprocalCondition), std::log10(firstCondition), 1.0);
            EXPECT_GT(r.reciprocalCondition, 1e-9);
        }
    }
}

TEST(DenseLuSolver, SingularSystemsAreFlagged)
{
    for (DenseLuSolver::Backend backend : backends()) {
        SCOPED_TRACE(static_cast<int>(backend));
        // Two equal rows and columns (coincident points without nugget).
        Eigen::MatrixXd a = krigingLikeSystem(20, 1.0);
        // The row is copied before the column, so entry (5, 5) also ends up equal to (3, 3) and
        // the two rows and columns match exactly.
        a.row(5) = a.row(3);
        a.col(5) = a.col(3);
        Eigen::MatrixXd b = Eigen::MatrixXd::Ones(a.rows(), 2);
        const DenseLuSolver::Result r = DenseLuSolver::solveInPlace(a, b, backend);
        // Rounding can leave a tiny pivot instead of zero, so either a failed factorisation or a
        // negligible reciprocal condition counts as flagged.
        EXPECT_TRUE(!r.factorised || r.reciprocalCondition < 1e-14) << r.reciprocalCondition;

        // A zero column is caught before any factorisation.
        Eigen::MatrixXd z = Eigen::MatrixXd::Identity(4, 4);
        z.col(2).setZero();
        Eigen::MatrixXd c = Eigen::MatrixXd::Ones(4, 1);
        EXPECT_FALSE(DenseLuSolver::solveInPlace(z, c, backend).factorised);
    }
}

TEST(DenseLuSolver, RejectsShapesThatDisagree)
{
    // The entries stay unset because only the shapes matter: first a matrix that is not square,
    // then a right-hand side with 2 rows for a 3 x 3 matrix.
    Eigen::MatrixXd a(3, 4);
    Eigen::MatrixXd b(3, 1);
    EXPECT_THROW(DenseLuSolver::solveInPlace(a, b), std::invalid_argument);
    Eigen::MatrixXd s(3, 3);
    Eigen::MatrixXd c(2, 1);
    EXPECT_THROW(DenseLuSolver::solveInPlace(s, c), std::invalid_argument);
}
