#include "kriging/DistanceOperator.h"
#include "kriging/FieldWarp.h"
#include "kriging/KrylovDistanceSolver.h"
#include "kriging/ReusedSolverMemory.h"
#include "kriging/SchwarzPreconditioner.h"

#include "KrigingTestSystems.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

using morva::DenseLuSolver;
using morva::DistanceOperator;
using morva::FieldWarp;
using morva::KrylovDistanceSolver;
using morva::SchwarzPreconditioner;
using ::testing::HasSubstr;
using namespace krigingtest;

namespace {

// Small pieces, so that a few hundred points make many patches and a real coarse set.
SchwarzPreconditioner::Options smallPieces(DenseLuSolver::Backend backend = DenseLuSolver::Backend::Automatic)
{
    SchwarzPreconditioner::Options o;
    o.leafSize = 24;
    o.coarseSize = 40;
    o.backend = backend;
    return o;
}

Eigen::ArrayXd nuggetsOf(int n, double nugget, double spread)
{
    Eigen::ArrayXd nuggets(n);
    for (int i = 0; i < n; ++i)
        nuggets(i) = nugget + spread * std::sin(3.0 * i);
    return nuggets;
}

// The distances from the rows of q to the points p.
Eigen::MatrixXd distancesTo(const Eigen::MatrixXd& q, const Eigen::MatrixXd& p)
{
    Eigen::MatrixXd phi(q.rows(), p.rows());
    for (Eigen::Index i = 0; i < q.rows(); ++i)
        for (Eigen::Index j = 0; j < p.rows(); ++j)
            phi(i, j) = (q.row(i) - p.row(j)).norm();
    return phi;
}

} // namespace

// Each product computed from the points, each distance once for its two entries, is the dense
// product to the rounding, for any number of columns and sizes around the tiles, and gives the
// same bits whatever the threads.
TEST(DistanceOperator, ProductIsTheDenseProductWhateverTheThreads)
{
    for (int n : {1, 7, 513, 1100, 2100})
        for (int columns : {1, 3, 4, 5}) {
            SCOPED_TRACE("n " + std::to_string(n) + ", columns " + std::to_string(columns));
            const Eigen::MatrixXd p = boxPoints(n, 1000.0, 1.0, 5u + static_cast<unsigned>(n));
            const Eigen::ArrayXd nuggets = nuggetsOf(n, 0.5, 0.4);
            const Eigen::MatrixXd u = Eigen::MatrixXd::Random(n, columns);
            const Eigen::MatrixXd a = distanceSystem(p, nuggets);
            DistanceOperator op(p, nuggets);
            const int threads = omp_get_max_threads();
            omp_set_num_threads(1);
            const Eigen::MatrixXd one = op.product(u);
            omp_set_num_threads(std::max(threads, 4));
            const Eigen::MatrixXd many = op.product(u);
            omp_set_num_threads(threads);
            const Eigen::MatrixXd exact = a * u;
            const double scale = (a.cwiseAbs() * u.cwiseAbs()).maxCoeff();
            EXPECT_LE((one - exact).cwiseAbs().maxCoeff(), 1e-13 * scale);
            EXPECT_TRUE(one == many) << "the bits depend on the threads";
        }
}

// The preconditioner's products between two point sets: four columns in one pass give each
// column the bits of the evaluator's three-column passes, the dense product to the rounding,
// whatever the threads, for sizes around the vectors and the groups of four targets.
TEST(DistanceOperator, CrossProductOfFourColumnsHasTheEvaluatorsBits)
{
    struct Case
    {
        int sources, targets;
    };
    const Case cases[] = {{1, 1}, {7, 5}, {9, 301}, {1000, 1100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sources) + " sources, " + std::to_string(c.targets) + " targets");
        const Eigen::MatrixXd s = boxPoints(c.sources, 1000.0, 1.0, 11u + static_cast<unsigned>(c.sources));
        const Eigen::MatrixXd t = boxPoints(c.targets, 1000.0, 1.0, 13u + static_cast<unsigned>(c.targets));
        const Eigen::MatrixXd u = Eigen::MatrixXd::Random(c.sources, 4);
        morva::EuclideanFieldEvaluator evaluator;
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        const Eigen::MatrixXd one = DistanceOperator::crossProduct(evaluator, s, u, t);
        omp_set_num_threads(std::max(threads, 4));
        const Eigen::MatrixXd many = DistanceOperator::crossProduct(evaluator, s, u, t);
        Eigen::MatrixXd passes(c.targets, 4);
        passes.leftCols(3) = DistanceOperator::crossProduct(evaluator, s, u.leftCols(3), t);
        passes.col(3) = DistanceOperator::crossProduct(evaluator, s, u.col(3), t);
        omp_set_num_threads(threads);
        EXPECT_TRUE(one == many) << "the bits depend on the threads";
        EXPECT_TRUE(one == passes) << "the bits differ from the evaluator's";
        const Eigen::MatrixXd phi = distancesTo(t, s);
        const double scale = (phi * u.cwiseAbs()).maxCoeff();
        EXPECT_LE((one - phi * u).cwiseAbs().maxCoeff(), 1e-13 * scale);
    }
}

// With a single piece the patch holds every point: its system is the whole one, and on weights
// that sum to zero the preconditioner is the exact inverse, coarse steps and all.
TEST(SchwarzPreconditioner, OnePieceIsTheExactInverse)
{
    const int n = 120;
    const Eigen::MatrixXd p = boxPoints(n, 1.0, 0.0, 11u);
    const Eigen::ArrayXd nuggets = nuggetsOf(n, 0.0, 0.01);
    SchwarzPreconditioner::Options o;
    o.leafSize = n;
    o.singlePatches = false; // single precision factors would be a close inverse, not the exact one
    SchwarzPreconditioner m(p, nuggets, o);
    ASSERT_TRUE(m.valid());
    EXPECT_EQ(m.patches(), 1);
    EXPECT_EQ(m.coarsePoints(), n / 8);
    Eigen::MatrixXd w = Eigen::MatrixXd::Random(n, 3);
    w.rowwise() -= w.colwise().mean();
    Eigen::MatrixXd z;
    m.apply(distanceSystem(p, nuggets) * w, z);
    EXPECT_LE((z - w).cwiseAbs().maxCoeff(), 1e-9 * w.cwiseAbs().maxCoeff());
}

// The first patch decides whether the patches try single precision factors: where its condition
// leaves them close to the double ones, they do, each keeping double ones where its own does not
// (points nearly coincident without nuggets); where the first patch cannot take them, none tries.
TEST(SchwarzPreconditioner, SinglePrecisionPatchesOnlyWhereTheirConditionAllows)
{
    if (!DenseLuSolver::optimisedLapackAvailable())
        GTEST_SKIP() << "single precision patches are LAPACK's";
    const int n = 400;
    const Eigen::MatrixXd spread = boxPoints(n, 1000.0, 0.5, 23u);
    // Longest along x, so that the first piece holds the smallest x.
    Eigen::MatrixXd stretched = spread;
    stretched.col(0) *= 4.0;
    // Twins a millionth apart where x is below `from` (or above `to`): their patches cannot take
    // single factors.
    auto twins = [&](double from, double to) {
        const double low = stretched.col(0).minCoeff(), span = stretched.col(0).maxCoeff() - low;
        Eigen::MatrixXd pairs = stretched;
        for (int i = 1; i < n; i += 2)
            if (pairs(i - 1, 0) < low + from * span || pairs(i - 1, 0) > low + to * span)
                pairs.row(i) = pairs.row(i - 1) + Eigen::RowVector3d(1e-6, 0.0, 0.0);
        return pairs;
    };
    const Eigen::MatrixXd lastQuarter = twins(0.0, 0.75), everywhere = twins(1.0, 0.0);
    // The preconditioners refer to their points and nuggets.
    const Eigen::ArrayXd nuggets = nuggetsOf(n, 0.5, 0.4), none = Eigen::ArrayXd::Zero(n);
    SchwarzPreconditioner::Options o = smallPieces(DenseLuSolver::Backend::Lapack);
    const SchwarzPreconditioner good(spread, nuggets, o);
    ASSERT_TRUE(good.valid());
    EXPECT_EQ(good.singlePatches(), good.patches());
    SchwarzPreconditioner mixed(lastQuarter, none, o);
    ASSERT_TRUE(mixed.valid());
    EXPECT_LT(mixed.singlePatches(), mixed.patches());
    EXPECT_GT(mixed.singlePatches(), 0);
    const SchwarzPreconditioner poor(everywhere, none, o);
    ASSERT_TRUE(poor.valid());
    EXPECT_EQ(poor.singlePatches(), 0);
    o.singlePatches = false;
    EXPECT_EQ(SchwarzPreconditioner(spread, nuggets, o).singlePatches(), 0);
    // The patches that kept double factors solve as in a preconditioner of double patches only (and,
    // nearly singular, they outweigh the single ones' rounding).
    SchwarzPreconditioner doubles(lastQuarter, none, o);
    const Eigen::MatrixXd r = Eigen::MatrixXd::Random(n, 3);
    Eigen::MatrixXd z, exact;
    mixed.apply(r, z);
    doubles.apply(r, exact);
    EXPECT_LE((z - exact).norm(), 1e-6 * exact.norm()) << (z - exact).norm() / exact.norm();
}

// The factors kept on the thread for the next preconditioner give the bits of factors in fresh
// memory: for systems one after the other, the kept block growing for a larger one, and for two
// preconditioners alive at once (the second may not take the block the first is using).
TEST(SchwarzPreconditioner, FactorsInKeptMemoryGiveTheSameBits)
{
    if (!DenseLuSolver::optimisedLapackAvailable())
        GTEST_SKIP() << "the factors of Eigen's LU are its own";
    const int sizes[] = {300, 200, 400};
    std::vector<Eigen::MatrixXd> points;
    std::vector<Eigen::ArrayXd> nuggets;
    for (int n : sizes) {
        points.push_back(boxPoints(n, 1000.0, 0.5, 41u + static_cast<unsigned>(n)));
        nuggets.push_back(nuggetsOf(n, 0.1, 0.05));
    }
    const auto options = smallPieces(DenseLuSolver::Backend::Lapack);
    auto applied = [&](std::size_t k) {
        SchwarzPreconditioner m(points[k], nuggets[k], options);
        EXPECT_TRUE(m.valid());
        Eigen::MatrixXd z;
        m.apply(rightHandSide(points[k]).topRows(points[k].rows()), z);
        return z;
    };
    std::vector<Eigen::MatrixXd> fresh;
    for (std::size_t k = 0; k < points.size(); ++k)
        fresh.push_back(applied(k));
    const morva::ReusedSolverMemory memory;
    for (std::size_t k = 0; k < points.size(); ++k)
        EXPECT_TRUE(applied(k) == fresh[k]) << "system " << k;
    SchwarzPreconditioner first(points[0], nuggets[0], options);
    SchwarzPreconditioner second(points[1], nuggets[1], options);
    Eigen::MatrixXd z0, z1;
    first.apply(rightHandSide(points[0]).topRows(points[0].rows()), z0);
    second.apply(rightHandSide(points[1]).topRows(points[1].rows()), z1);
    EXPECT_TRUE(z0 == fresh[0]);
    EXPECT_TRUE(z1 == fresh[1]);
}

// With and without the drift, nuggets of either sign and none, in metres at the origin and millimetres far from it: weights, drift and the field
// they give against the exact dense solution, from both kinds of small factorisations.
TEST(KrylovDistanceSolver, SolvesWithinOneBillionthOfTheExactSolution)
{
    struct Case
    {
        bool drift;
        int n;
        double unit, offset, nugget, spread;
    };
    const Case cases[] = {
        {true, 300, 1000.0, 2.0, 0.0, 0.0},   {true, 300, 1.0, 0.0, -1e-3, 5e-4}, {true, 400, 1000.0, 0.5, 0.5, 0.4},
        {false, 300, 1000.0, 2.0, 0.0, 0.0},  {false, 300, 1.0, 1.0, 0.0, 1e-3},  {false, 400, 1000.0, 0.5, 0.5, 0.4},
        {false, 400, 1000.0, 0.5, -3.0, 0.0},
    };
    // Eigen's factors, LAPACK's in double and LAPACK's in single precision where they may.
    std::vector<SchwarzPreconditioner::Options> factors{smallPieces(DenseLuSolver::Backend::Eigen)};
    if (DenseLuSolver::optimisedLapackAvailable()) {
        factors.push_back(smallPieces(DenseLuSolver::Backend::Lapack));
        factors.back().singlePatches = false;
        factors.push_back(smallPieces(DenseLuSolver::Backend::Lapack));
    }
    for (const Case& c : cases)
        for (const SchwarzPreconditioner::Options& options : factors) {
            SCOPED_TRACE(std::string(c.drift ? "drift" : "no drift") + ", n " + std::to_string(c.n) + ", nugget " +
                         std::to_string(c.nugget) + " +- " + std::to_string(c.spread) + ", backend " +
                         std::to_string(static_cast<int>(options.backend)) +
                         (options.singlePatches ? ", single patches" : ""));
            const Eigen::MatrixXd p = boxPoints(c.n, c.unit, c.offset, 17u + static_cast<unsigned>(c.n));
            const Eigen::ArrayXd nuggets = nuggetsOf(c.n, c.nugget, c.spread);
            const Eigen::Index k = c.drift ? 4 : 0;
            Eigen::MatrixXd b = rightHandSide(p).topRows(c.n + k);
            Eigen::MatrixXd a = distanceSystem(p, nuggets);
            if (c.drift) {
                a = system(p, 0.0);
                a.topLeftCorner(c.n, c.n).diagonal() = nuggets.matrix();
            }
            const Eigen::MatrixXd exact = exactSolution(a, b);
            const KrylovDistanceSolver::Result r =
                c.drift ? KrylovDistanceSolver::solveWithDrift(p, nuggets, b, options)
                        : KrylovDistanceSolver::solveWithoutDrift(p, nuggets, b, options);
            ASSERT_TRUE(r.solved);
            EXPECT_GT(r.iterations, 1);
            EXPECT_GT(r.products, r.iterations);
            EXPECT_LE(relativeError(b.topRows(c.n), exact.topRows(c.n)), 1e-9);
            if (c.drift) {
                EXPECT_LE(relativeError(b.bottomRows(k), exact.bottomRows(k)), 1e-9);
            }
            const Eigen::MatrixXd q = boxPoints(150, c.unit, c.offset, 98u);
            const Eigen::MatrixXd phi = distancesTo(q, p);
            EXPECT_LE(relativeError(phi * b.topRows(c.n), phi * exact.topRows(c.n)), 1e-9);
        }
}

// With the drift, a map that is affine but for a small part: the residual is judged against that
// part, not against the affine part's size, so that the solve is not declined.
TEST(KrylovDistanceSolver, NearlyAffineMapWithTheDrift)
{
    const int n = 400;
    const Eigen::MatrixXd p = boxPoints(n, 1000.0, 2.0, 23u);
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(n + 4, 3);
    b.topRows(n) = 1.02 * p;
    b.topRows(n).array() += 500.0;
    for (int i = 0; i < n; ++i)
        b(i, 2) += 0.01 * std::sin(0.01 * p(i, 0));
    const Eigen::ArrayXd none = Eigen::ArrayXd::Zero(n);
    const Eigen::MatrixXd exact = exactSolution(system(p, 0.0), b);
    ASSERT_TRUE(KrylovDistanceSolver::solveWithDrift(p, none, b, smallPieces()).solved);
    EXPECT_LE(relativeError(b.topRows(n), exact.topRows(n)), 1e-9);
    EXPECT_LE(relativeError(b.bottomRows(4), exact.bottomRows(4)), 1e-9);
}

// Where the patches cannot be solved (coincident points without nuggets) or the drift is
// undetermined (all points in one plane), it declines and leaves the right-hand side to the bit.
TEST(KrylovDistanceSolver, DeclinesLeavingTheRightHandSideUnchanged)
{
    const int n = 200;
    Eigen::MatrixXd coincident = boxPoints(n, 1000.0, 1.0, 3u);
    coincident.row(10) = coincident.row(11);
    Eigen::MatrixXd flat = boxPoints(n, 1000.0, 1.0, 4u);
    flat.col(2).setConstant(1500.0);
    const Eigen::ArrayXd none = Eigen::ArrayXd::Zero(n);
    for (bool drift : {false, true}) {
        SCOPED_TRACE(drift ? "drift" : "no drift");
        Eigen::MatrixXd b = rightHandSide(coincident).topRows(n + (drift ? 4 : 0));
        const Eigen::MatrixXd before = b;
        const KrylovDistanceSolver::Result r =
            drift ? KrylovDistanceSolver::solveWithDrift(coincident, none, b, smallPieces())
                  : KrylovDistanceSolver::solveWithoutDrift(coincident, none, b, smallPieces());
        EXPECT_FALSE(r.solved);
        EXPECT_TRUE(b == before);
    }
    Eigen::MatrixXd b = rightHandSide(flat);
    const Eigen::MatrixXd before = b;
    EXPECT_FALSE(KrylovDistanceSolver::solveWithDrift(flat, none, b, smallPieces()).solved);
    EXPECT_TRUE(b == before);
}

// Nuggets large enough to bring an eigenvalue of the system near zero stall the iterations: it
// declines after a cycle that does not halve the residual, not at the end of its products, and
// leaves the right-hand side to the bit.
TEST(KrylovDistanceSolver, DeclinesEarlyWhereTheIterationsStall)
{
    const int n = 400;
    const Eigen::MatrixXd p = boxPoints(n, 1000.0, 0.5, 417u);
    const Eigen::ArrayXd nuggets = Eigen::ArrayXd::Constant(n, 500.0);
    Eigen::MatrixXd b = rightHandSide(p);
    const Eigen::MatrixXd before = b;
    const KrylovDistanceSolver::Result r =
        KrylovDistanceSolver::solveWithDrift(p, nuggets, b, smallPieces(DenseLuSolver::Backend::Eigen));
    if (r.solved) {
        EXPECT_LE(relativeError(b, exactSolution(system(p, 500.0), before)), 1e-9);
        return;
    }
    EXPECT_LT(r.products, 100);
    EXPECT_TRUE(b == before);
}

// From its threshold the holder solves by the iterations, with nuggets too, as accurately as a
// double precision factorisation.
TEST(FieldWarpSolver, IteratesAboveItsThreshold)
{
    // With the drift: the assembled solvers' test above the threshold.
    struct Case
    {
        bool drift;
        double nugget;
    };
    for (const Case c : {Case{false, 0.0}, Case{false, -2.0}}) {
        SCOPED_TRACE(std::string(c.drift ? "drift" : "no drift") + ", nugget " + std::to_string(c.nugget));
        const int n = static_cast<int>(KrylovDistanceSolver::kMinOrder) + 50;
        auto source = std::make_shared<Eigen::MatrixXd>(boxPoints(n, 1000.0, 0.5, 31u));
        auto target = std::make_shared<Eigen::MatrixXd>(*source + rightHandSide(*source).topRows(n));
        auto nuggets = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Constant(n, c.nugget));
        FieldWarp warp(source, target, nuggets, !c.drift, c.drift);
        ASSERT_TRUE(warp.setCtrlPt(source, target, nuggets));
        ASSERT_TRUE(warp.solve());
        EXPECT_THAT(warp.solverName(), HasSubstr("GMRES"));
        const Eigen::Index k = c.drift ? 4 : 0;
        Eigen::MatrixXd b = Eigen::MatrixXd::Zero(n + k, 3);
        b.topRows(n) = c.drift ? *target : Eigen::MatrixXd(*target - *source);
        Eigen::MatrixXd a = distanceSystem(*source, *nuggets);
        if (c.drift) {
            a = system(*source, 0.0);
            a.topLeftCorner(n, n).diagonal() = nuggets->matrix();
        }
        // The backward error of a double precision factorisation (the exact solution is the
        // solver tests' business, on fewer points).
        const Eigen::MatrixXd w = warp.solution();
        EXPECT_LE((a * w - b).cwiseAbs().maxCoeff(), 1e-12 * (a.cwiseAbs() * w.cwiseAbs()).maxCoeff());
    }
}
