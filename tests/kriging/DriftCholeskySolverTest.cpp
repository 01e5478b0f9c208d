#include "kriging/DriftCholeskySolver.h"
#include "kriging/FieldWarp.h"
#include "kriging/ImplicitDistanceSolver.h"
#include "kriging/ReusedSolverMemory.h"
#include "kriging/ImplicitDriftSolver.h"
#include "kriging/KrylovDistanceSolver.h"
#include "KrigingTestSystems.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using morva::DenseLuSolver;
using morva::DriftCholeskySolver;
using morva::FieldWarp;
using morva::ImplicitDistanceSolver;
using morva::ImplicitDriftSolver;
using morva::KrylovDistanceSolver;
using Outcome = DriftCholeskySolver::Outcome;
using Precision = DriftCholeskySolver::Precision;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace krigingtest;

namespace {

std::vector<DenseLuSolver::Backend> backends()
{
    std::vector<DenseLuSolver::Backend> list{DenseLuSolver::Backend::Eigen};
    if (DenseLuSolver::optimisedLapackAvailable())
        list.push_back(DenseLuSolver::Backend::Lapack);
    return list;
}

// Sizes on both sides of the parallel thresholds, in metres at the origin and millimetres far
// from it, with nuggets of the definite sign.
struct AccuracyCase
{
    int n;
    double unit, offset, nugget;
};
const AccuracyCase kAccuracyCases[] = {{40, 1.0, 0.0, 0.0}, {300, 1000.0, 2.0, -1.0}, {1500, 1000.0, 1.0, 0.0}};

} // namespace

// Weights, drift coefficients and the field they give, against the exact dense solution; sizes
// on both sides of the parallel threshold, in metres at the origin and millimetres far from it.
TEST(DriftCholeskySolver, SolvesWithinOneBillionthOfTheExactSolution)
{
    for (const AccuracyCase& c : kAccuracyCases) {
        const Eigen::MatrixXd p = boxPoints(c.n, c.unit, c.offset, 3u + static_cast<unsigned>(c.n));
        const Eigen::MatrixXd a = system(p, c.nugget);
        const Eigen::MatrixXd b = rightHandSide(p);
        const Eigen::MatrixXd exact = exactSolution(a, b);
        const Eigen::MatrixXd q = boxPoints(200, c.unit, c.offset, 99u);
        Eigen::MatrixXd phi(q.rows(), a.cols()); // the field at q is phi * [w; c]
        for (Eigen::Index i = 0; i < q.rows(); ++i) {
            for (int j = 0; j < c.n; ++j)
                phi(i, j) = (q.row(i) - p.row(j)).norm();
            phi(i, c.n) = 1.0;
            phi.row(i).tail(3) = q.row(i);
        }
        for (DenseLuSolver::Backend backend : backends())
            for (Precision precision : {Precision::Double, Precision::Mixed}) {
                SCOPED_TRACE("n " + std::to_string(c.n) + ", backend " + std::to_string(static_cast<int>(backend)) +
                             ", precision " + std::to_string(static_cast<int>(precision)));
                Eigen::MatrixXd m = a;
                Eigen::MatrixXd x = b;
                const DriftCholeskySolver::Result r =
                    DriftCholeskySolver::solveInPlace(m, x, 4, backend, 0.0, precision);
                ASSERT_EQ(r.outcome, Outcome::Solved);
                EXPECT_EQ(r.backend, backend);
                EXPECT_EQ(r.mixedPrecision, precision == Precision::Mixed);
                EXPECT_GT(r.reciprocalCondition, 1e-12);
                EXPECT_LE(relativeError(x.topRows(c.n), exact.topRows(c.n)), 1e-9);
                EXPECT_LE(relativeError(x.bottomRows(4), exact.bottomRows(4)), 1e-9);
                EXPECT_LE(relativeError(phi * x, phi * exact), 1e-9);
            }
    }
}

// With the drift an affine target map is reproduced everywhere, by zero weights: millimetre
// coordinates must not leave noise of their magnitude in the weights.
TEST(DriftCholeskySolver, ReproducesAnAffineMapToTheLastDigits)
{
    Eigen::Matrix3d map;
    map << 1.02, 0.01, -0.005, 0.0, 0.97, 0.02, 0.01, 0.0, 1.05;
    const Eigen::Vector3d shift(3.0, -2.0, 10.0);
    for (int n : {300, 1500}) {
        const Eigen::MatrixXd p = boxPoints(n, 1000.0, 0.2, 5u);
        Eigen::MatrixXd b = Eigen::MatrixXd::Zero(n + 4, 3);
        for (int i = 0; i < n; ++i)
            b.row(i) = (map * p.row(i).transpose() + shift).transpose();
        const Eigen::MatrixXd a = system(p, 0.0);
        for (DenseLuSolver::Backend backend : backends())
            for (Precision precision : {Precision::Double, Precision::Mixed}) {
                SCOPED_TRACE("n " + std::to_string(n) + ", backend " + std::to_string(static_cast<int>(backend)) +
                             ", precision " + std::to_string(static_cast<int>(precision)));
                Eigen::MatrixXd m = a;
                Eigen::MatrixXd x = b;
                ASSERT_EQ(DriftCholeskySolver::solveInPlace(m, x, 4, backend, 0.0, precision).outcome, Outcome::Solved);
                const double scale = b.cwiseAbs().maxCoeff();
                EXPECT_LE(x.topRows(n).cwiseAbs().maxCoeff(), 1e-16 * scale) << "weights of an affine map";
                EXPECT_LE((x.block(n + 1, 0, 3, 3) - map.transpose()).cwiseAbs().maxCoeff(), 1e-14);
                EXPECT_LE((x.row(n) - shift.transpose()).cwiseAbs().maxCoeff(), 1e-14 * scale);
            }
    }
}

// When it gives up, the caller's LU must find the system as it was, to the bit.
TEST(DriftCholeskySolver, GivesUpLeavingTheSystemAndRightHandSideUnchanged)
{
    struct Case
    {
        const char* what;
        int n;
        double nugget;
        bool coplanar;
        Outcome expected;
    };
    const Case cases[] = {
        {"large nuggets of the other sign", 1100, 50.0, false, Outcome::NotDefinite},
        {"coincident points", 30, 0.0, false, Outcome::BadlyConditioned},
        {"points in one plane", 30, 0.0, true, Outcome::DriftDegenerate},
        {"as many points as drift terms", 4, 0.0, false, Outcome::DriftDegenerate},
    };
    for (const Case& c : cases) {
        Eigen::MatrixXd p = boxPoints(c.n, 1.0, 0.0, 5u);
        if (c.coplanar)
            p.col(2) = 0.3 * p.col(0) - 0.7 * p.col(1) + Eigen::VectorXd::Constant(c.n, 2.0);
        if (c.expected == Outcome::BadlyConditioned)
            p.row(4) = p.row(9);
        const Eigen::MatrixXd a = system(p, c.nugget);
        const Eigen::MatrixXd b = rightHandSide(p);
        for (DenseLuSolver::Backend backend : backends())
            for (Precision precision : {Precision::Double, Precision::Mixed}) {
                SCOPED_TRACE(std::string(c.what) + ", backend " + std::to_string(static_cast<int>(backend)) +
                             ", precision " + std::to_string(static_cast<int>(precision)));
                Eigen::MatrixXd m = a;
                Eigen::MatrixXd x = b;
                const DriftCholeskySolver::Result r =
                    DriftCholeskySolver::solveInPlace(m, x, 4, backend, 1e-12, precision);
                if (c.expected == Outcome::BadlyConditioned)
                    EXPECT_TRUE(r.outcome == Outcome::BadlyConditioned || r.outcome == Outcome::NotDefinite);
                else
                    EXPECT_EQ(r.outcome, c.expected);
                EXPECT_TRUE(m == a) << "the system was changed";
                EXPECT_TRUE(x == b) << "the right-hand side was changed";
            }
    }
}

TEST(DriftCholeskySolver, RefusesShapesAndADriftRightHandSide)
{
    const Eigen::MatrixXd p = boxPoints(10, 1.0, 0.0, 1u);
    Eigen::MatrixXd a = system(p, 0.0);
    Eigen::MatrixXd b = rightHandSide(p);
    Eigen::MatrixXd shortB = b.topRows(10);
    EXPECT_THROW(DriftCholeskySolver::solveInPlace(a, shortB, 4), std::invalid_argument);
    EXPECT_THROW(DriftCholeskySolver::solveInPlace(a, b, 0), std::invalid_argument);
    b(11, 0) = 1.0;
    EXPECT_THROW(DriftCholeskySolver::solveInPlace(a, b, 4), std::invalid_argument);
}

// The kriging takes the Cholesky path where it applies and the LU everywhere else, with the
// same field either way.
TEST(FieldWarpSolver, CholeskyWithADriftLuOtherwiseSameField)
{
    struct Case
    {
        const char* what;
        bool drift;
        double nugget;
        const char* solver;
    };
    const Case cases[] = {
        {"drift", true, 0.0, "Cholesky"},
        {"drift, small nuggets of the definite sign", true, -0.01, "Cholesky"},
        {"drift, large nuggets of the other sign", true, 50.0, "LU"},
        {"no drift", false, 0.0, "LU"},
    };
    const int n = 200;
    auto source = std::make_shared<Eigen::MatrixXd>(boxPoints(n, 1.0, 0.5, 8u));
    auto target = std::make_shared<Eigen::MatrixXd>(*source + rightHandSide(*source).topRows(n));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto nuggets = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Constant(n, c.nugget));
        FieldWarp warp(source, target, nuggets, false, c.drift);
        ASSERT_TRUE(warp.setCtrlPt(source, target, nuggets));
        Eigen::MatrixXd a = warp.systemMatrix();
        Eigen::MatrixXd b = Eigen::MatrixXd::Zero(a.rows(), 3);
        b.topRows(n) = *target;
        ASSERT_TRUE(warp.solve());
        EXPECT_THAT(warp.solverName(), StartsWith(c.solver));
        EXPECT_LE(relativeError(warp.solution(), exactSolution(a, b)), 1e-9);
    }
}

// Above the size from which the kriging iterates instead of factorising, the weights still match
// the exact dense solution.
TEST(FieldWarpSolver, IteratesAboveItsThresholdKeepingTheAccuracy)
{
    const int n = static_cast<int>(std::max(DriftCholeskySolver::kMixedOrder, KrylovDistanceSolver::kMinOrder)) + 100;
    auto source = std::make_shared<Eigen::MatrixXd>(boxPoints(n, 1000.0, 0.5, 21u));
    auto target = std::make_shared<Eigen::MatrixXd>(*source + rightHandSide(*source).topRows(n));
    FieldWarp warp(source, target, std::make_shared<Eigen::ArrayXd>(), false, true);
    ASSERT_TRUE(warp.setCtrlPt(source, target));
    const Eigen::MatrixXd a = warp.systemMatrix();
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(a.rows(), 3);
    b.topRows(n) = *target;
    ASSERT_TRUE(warp.solve());
    EXPECT_THAT(warp.solverName(), HasSubstr("GMRES"));
    EXPECT_LE(relativeError(warp.solution(), exactSolution(a, b)), 1e-9);
}

// From the points alone, the same accuracy as the solvers of the assembled system: weights,
// drift and field against the exact dense solution, on both sides of the parallel thresholds,
// with nuggets of the definite sign; an affine map still gives zero weights.
TEST(ImplicitDriftSolver, SolvesFromThePointsWithinOneBillionthOfTheExactSolution)
{
    for (const AccuracyCase& c : kAccuracyCases) {
        const Eigen::MatrixXd p = boxPoints(c.n, c.unit, c.offset, 3u + static_cast<unsigned>(c.n));
        const Eigen::MatrixXd b = rightHandSide(p);
        const Eigen::MatrixXd exact = exactSolution(system(p, c.nugget), b);
        const Eigen::ArrayXd nuggets = Eigen::ArrayXd::Constant(c.n, c.nugget);
        for (DenseLuSolver::Backend backend : backends()) {
            SCOPED_TRACE("n " + std::to_string(c.n) + ", backend " + std::to_string(static_cast<int>(backend)));
            Eigen::MatrixXd x = b;
            const ImplicitDriftSolver::Result r = ImplicitDriftSolver::solve(p, nuggets, x, backend, 1e-12);
            ASSERT_TRUE(r.solved);
            EXPECT_EQ(r.backend, backend);
            EXPECT_GT(r.products, 1);
            EXPECT_LE(relativeError(x.topRows(c.n), exact.topRows(c.n)), 1e-9);
            EXPECT_LE(relativeError(x.bottomRows(4), exact.bottomRows(4)), 1e-9);
        }
    }

    Eigen::Matrix3d map;
    map << 1.02, 0.01, -0.005, 0.0, 0.97, 0.02, 0.01, 0.0, 1.05;
    const int n = 1500;
    const Eigen::MatrixXd p = boxPoints(n, 1000.0, 0.2, 5u);
    Eigen::MatrixXd x = Eigen::MatrixXd::Zero(n + 4, 3);
    x.topRows(n) = (p * map.transpose()).rowwise() + Eigen::RowVector3d(3.0, -2.0, 10.0);
    const double scale = x.cwiseAbs().maxCoeff();
    ASSERT_TRUE(ImplicitDriftSolver::solve(p, Eigen::ArrayXd::Zero(n), x).solved);
    EXPECT_LE(x.topRows(n).cwiseAbs().maxCoeff(), 1e-16 * scale) << "weights of an affine map";
    EXPECT_LE((x.block(n + 1, 0, 3, 3) - map.transpose()).cwiseAbs().maxCoeff(), 1e-14);
}

// Where the single precision factor cannot serve, the right-hand side is left to the bit for the
// caller's assembled solve.
TEST(ImplicitDriftSolver, DeclinesLeavingTheRightHandSideUnchanged)
{
    struct Case
    {
        const char* what;
        int n;
        double nugget;
        bool coplanar, coincident;
    };
    const Case cases[] = {
        {"large nuggets of the other sign", 1100, 50.0, false, false},
        {"coincident points", 30, 0.0, false, true},
        {"points in one plane", 30, 0.0, true, false},
        {"as many points as drift terms", 4, 0.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Eigen::MatrixXd p = boxPoints(c.n, 1.0, 0.0, 5u);
        if (c.coplanar)
            p.col(2) = 0.3 * p.col(0) - 0.7 * p.col(1) + Eigen::VectorXd::Constant(c.n, 2.0);
        if (c.coincident)
            p.row(4) = p.row(9);
        const Eigen::MatrixXd b = rightHandSide(p);
        Eigen::MatrixXd x = b;
        EXPECT_FALSE(ImplicitDriftSolver::solve(p, Eigen::ArrayXd::Constant(c.n, c.nugget), x,
                                                DenseLuSolver::Backend::Automatic, 1e-12)
                         .solved);
        EXPECT_TRUE(x == b) << "the right-hand side was changed";
    }
}

// Above the size from which the kriging solves from the points, with or without a drift, it does
// so without assembling the system, also after removing duplicates and (without the drift) with
// small nuggets; where it cannot, the assembled system's solvers take over. Either way the weights
// match the exact dense solution of the (compacted) system.
TEST(FieldWarpSolver, FromThePointsAboveItsThresholdOrAssembledWhereItCannot)
{
    struct Case
    {
        const char* what;
        bool drift;
        double nugget;
        bool duplicates;
        const char* solver;
    };
    const Case cases[] = {
        {"no nugget", true, 0.0, false, "products from the points"},
        {"duplicates removed", true, 0.0, true, "products from the points"},
        {"large nuggets of the other sign", true, 500.0, false, "LU"},
        {"no drift, no nugget", false, 0.0, false, "products from the points"},
        {"no drift, duplicates removed", false, 0.0, true, "products from the points"},
        {"no drift, small nuggets", false, 0.3, false, "products from the points"},
        {"no drift, nuggets that break definiteness", false, 500.0, false, "LU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n =
            static_cast<int>(c.drift ? DriftCholeskySolver::kMixedOrder : ImplicitDistanceSolver::kMinOrder) + 100;
        const Eigen::Index k = c.drift ? 4 : 0;
        auto source = std::make_shared<Eigen::MatrixXd>(boxPoints(n, 1000.0, 0.5, c.drift ? 23u : 29u));
        if (c.duplicates)
            for (int i = 0; i < 30; ++i)
                source->row(7 * i + 2) = source->row(n - 1 - 11 * i);
        auto target = std::make_shared<Eigen::MatrixXd>(*source + rightHandSide(*source).topRows(n));
        auto nuggets = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Constant(n, c.nugget));
        FieldWarp warp(source, target, nuggets, !c.drift, c.drift);
        warp.autoRemoveCtrlPtDuplication = c.duplicates;
        ASSERT_TRUE(warp.setCtrlPt(source, target, nuggets));
        EXPECT_TRUE(warp.solvesFromPoints());
        ASSERT_TRUE(warp.solve());
        EXPECT_THAT(warp.solverName(), HasSubstr(c.solver));
        const Eigen::Index kept = warp.numberOfControlPoints();
        EXPECT_EQ(kept, c.duplicates ? n - 30 : n);
        Eigen::MatrixXd b = Eigen::MatrixXd::Zero(kept + k, 3);
        b.topRows(kept) = c.drift ? *warp.target() : Eigen::MatrixXd(*warp.target() - *warp.source());
        const Eigen::MatrixXd a =
            c.drift ? system(*warp.source(), c.nugget) : distanceSystem(*warp.source(), *warp.nuggets());
        EXPECT_LE(relativeError(warp.solution(), exactSolution(a, b)), 1e-9);
    }
}

// Only the three-dimensional Euclidean kriging, from the threshold of its solver from the points
// (with or without a drift), leaves the system out of the set-up; everything else assembles it
// there as before.
TEST(FieldWarpSolver, LeavesTheSystemOutOnlyWhereItSolvesFromThePoints)
{
    struct Case
    {
        const char* what;
        int n, dimensions;
        bool drift, fromPoints;
    };
    const int large = static_cast<int>(DriftCholeskySolver::kMixedOrder) + 10;
    const int largeWithoutDrift = static_cast<int>(ImplicitDistanceSolver::kMinOrder) + 10;
    const Case cases[] = {
        {"drift, three dimensions, above the threshold", large, 3, true, true},
        {"below the threshold", large - 20, 3, true, false},
        {"no drift, above its threshold", largeWithoutDrift, 3, false, true},
        {"no drift, below its threshold", largeWithoutDrift - 20, 3, false, false},
        {"two dimensions", large, 2, true, false},
        {"two dimensions without drift", largeWithoutDrift, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = std::make_shared<Eigen::MatrixXd>(boxPoints(c.n, 1.0, 0.0, 4u).leftCols(c.dimensions));
        FieldWarp warp(source, source, nullptr, false, c.drift);
        ASSERT_TRUE(warp.setCtrlPt(source, source));
        EXPECT_EQ(warp.solvesFromPoints(), c.fromPoints);
    }
}

// Without a drift, solved from the points with the constant direction split off, from the single
// precision factor and from the double one: a few hundred points (and a size above the parallel
// thresholds) in metres and millimetres, with nuggets of either sign and mixed ones, weights and
// the field they give against the exact dense solution.
TEST(ImplicitDistanceSolver, SolvesFromThePointsWithinOneBillionthOfTheExactSolution)
{
    struct Case
    {
        int n;
        double unit, offset, nugget, nuggetSpread;
    };
    const Case cases[] = {{40, 1.0, 0.0, 0.0, 0.0},     {300, 1000.0, 2.0, 0.0, 0.0}, {300, 1000.0, 2.0, -1.0, 0.0},
                          {300, 1000.0, 0.5, 0.5, 0.4}, {400, 1.0, 1.0, 0.0, 1e-3},   {1500, 1000.0, 1.0, 0.2, 0.2}};
    for (const Case& c : cases) {
        const Eigen::MatrixXd p = boxPoints(c.n, c.unit, c.offset, 7u + static_cast<unsigned>(c.n));
        Eigen::ArrayXd nuggets(c.n);
        for (int i = 0; i < c.n; ++i)
            nuggets(i) = c.nugget + c.nuggetSpread * std::sin(3.0 * i);
        const Eigen::MatrixXd b = rightHandSide(p).topRows(c.n);
        const Eigen::MatrixXd exact = exactSolution(distanceSystem(p, nuggets), b);
        const Eigen::MatrixXd q = boxPoints(200, c.unit, c.offset, 98u);
        Eigen::MatrixXd phi(q.rows(), c.n);
        for (Eigen::Index i = 0; i < q.rows(); ++i)
            for (int j = 0; j < c.n; ++j)
                phi(i, j) = (q.row(i) - p.row(j)).norm();
        // The double precision factor of the reduced system needs LAPACK.
        std::vector<std::pair<DenseLuSolver::Backend, Precision>> paths;
        for (DenseLuSolver::Backend backend : backends())
            paths.emplace_back(backend, Precision::Mixed);
        if (DenseLuSolver::optimisedLapackAvailable())
            paths.emplace_back(DenseLuSolver::Backend::Lapack, Precision::Double);
        for (const auto& [backend, precision] : paths) {
            SCOPED_TRACE("n " + std::to_string(c.n) + ", nugget " + std::to_string(c.nugget) + " +- " +
                         std::to_string(c.nuggetSpread) + ", backend " + std::to_string(static_cast<int>(backend)) +
                         ", precision " + std::to_string(static_cast<int>(precision)));
            Eigen::MatrixXd x = b;
            const ImplicitDistanceSolver::Result r =
                ImplicitDistanceSolver::solve(p, nuggets, x, backend, 1e-12, precision);
            ASSERT_TRUE(r.solved);
            EXPECT_EQ(r.backend, backend);
            EXPECT_EQ(r.mixedPrecision, precision == Precision::Mixed);
            EXPECT_GT(r.products, precision == Precision::Mixed ? 3 : 2);
            EXPECT_GT(r.reciprocalCondition, 1e-12);
            EXPECT_LE(relativeError(x, exact), 1e-9);
            EXPECT_LE(relativeError(phi * x, phi * exact), 1e-9);
        }
    }
}

// Where the single precision factor cannot serve, or the system is singular, the right-hand side
// is left to the bit for the caller's assembled solve.
TEST(ImplicitDistanceSolver, DeclinesLeavingTheRightHandSideUnchanged)
{
    struct Case
    {
        const char* what;
        int n;
        double nugget;
        bool coincident;
    };
    const Case cases[] = {
        {"nuggets that break definiteness", 300, 500.0, false},
        {"coincident points without nugget", 300, 0.0, true},
        {"a single point", 1, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Eigen::MatrixXd p = boxPoints(c.n, 1000.0, 0.0, 5u);
        if (c.coincident)
            p.row(4) = p.row(9);
        const Eigen::MatrixXd b = rightHandSide(p).topRows(c.n);
        Eigen::MatrixXd x = b;
        for (Precision precision : {Precision::Automatic, Precision::Mixed, Precision::Double}) {
            EXPECT_FALSE(ImplicitDistanceSolver::solve(p, Eigen::ArrayXd::Constant(c.n, c.nugget), x,
                                                       DenseLuSolver::Backend::Automatic, 1e-12, precision)
                             .solved);
            EXPECT_TRUE(x == b) << "the right-hand side was changed";
        }
    }
}

// Systems solved one after the other in memory kept on the thread (larger, then smaller, then
// larger again, with and without a drift) give the bits of the solves in fresh memory.
TEST(ImplicitDistanceSolver, KeptMemoryGivesTheSameBits)
{
    struct Case
    {
        int n;
        bool drift;
    };
    const Case cases[] = {{300, false}, {200, true}, {120, false}, {310, true}, {250, false}};
    std::vector<Eigen::MatrixXd> fresh;
    const auto solveAll = [&](std::vector<Eigen::MatrixXd>& out) {
        for (const Case& c : cases) {
            const Eigen::MatrixXd p = boxPoints(c.n, 1000.0, 1.0, 3u + static_cast<unsigned>(c.n));
            const Eigen::ArrayXd nuggets = Eigen::ArrayXd::Constant(c.n, 0.1);
            Eigen::MatrixXd x = c.drift ? rightHandSide(p) : Eigen::MatrixXd(rightHandSide(p).topRows(c.n));
            const bool solved =
                c.drift ? ImplicitDriftSolver::solve(p, nuggets, x, DenseLuSolver::Backend::Automatic, 1e-12).solved
                        : ImplicitDistanceSolver::solve(p, nuggets, x, DenseLuSolver::Backend::Automatic, 1e-12,
                                                        Precision::Mixed)
                              .solved;
            EXPECT_TRUE(solved) << "n " << c.n;
            out.push_back(x);
        }
    };
    solveAll(fresh);
    std::vector<Eigen::MatrixXd> kept;
    {
        const morva::ReusedSolverMemory memory;
        const morva::ReusedSolverMemory nested; // the memory lives until the last one ends
        solveAll(kept);
    }
    ASSERT_EQ(kept.size(), fresh.size());
    for (std::size_t k = 0; k < kept.size(); ++k)
        EXPECT_TRUE(kept[k] == fresh[k]) << "system " << k;
}

// Two control points a hair apart, slightly negative nuggets: the single precision factor's own
// estimate of the condition falls far below the system's (rounding the pair's distances loses
// their difference), yet it preconditions well. It is refined, not refused for the double one.
TEST(ImplicitDistanceSolver, CloseControlPointsRefinedFromTheSinglePrecisionFactor)
{
    struct Case
    {
        double nugget, gap; // mm
    };
    const Case cases[] = {{-0.01, 1e-3}, {-0.003, 1e-4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("nugget " + std::to_string(c.nugget) + ", gap " + std::to_string(c.gap));
        const int n = 300;
        Eigen::MatrixXd p = boxPoints(n, 1000.0, 1.0, 307u);
        p.row(10) = p.row(100);
        p(10, 0) += c.gap;
        Eigen::ArrayXd nuggets(n);
        for (int i = 0; i < n; ++i)
            nuggets(i) = c.nugget * (1.0 + 0.5 * std::sin(3.0 * i));
        const Eigen::MatrixXd b = rightHandSide(p).topRows(n);
        const Eigen::MatrixXd exact = exactSolution(distanceSystem(p, nuggets), b);
        Eigen::MatrixXd x = b;
        const ImplicitDistanceSolver::Result r =
            ImplicitDistanceSolver::solve(p, nuggets, x, DenseLuSolver::Backend::Automatic, 1e-12, Precision::Mixed);
        ASSERT_TRUE(r.solved);
        EXPECT_TRUE(r.mixedPrecision);
        EXPECT_LT(r.reciprocalCondition, 1e-7);
        EXPECT_LE(relativeError(x, exact), 1e-9);
    }
}
