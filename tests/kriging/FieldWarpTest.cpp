/*
 * Checks FieldWarp through its public calls, on small deterministic point sets whose right answers
 * are known by construction. Control follows one order: the constructor takes source, target and
 * nuggets, setCtrlPt assembles the system, solve replaces it by weights, and transform evaluates
 * the field. The tests pass matrices by shared pointer, so several of them check which side sees a
 * change. The rest covers interpolation, coincident points, state changes, and input or systems
 * that are refused either by a false return or by an exception.
 */
#include "kriging/FieldWarp.h"

#include "TestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "TestHelpers.h"

#include <Eigen/Dense>

#include <cmath>
#include <string>

using morva::FieldWarp;
using morva::test::thrownMessage;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using MatrixPtr = FieldWarp::MatrixPtr;
using ArrayPtr = FieldWarp::ArrayPtr;

namespace {

// Deterministic scattered points in a 2 x 1.5 x 1 box (never coplanar).
MatrixPtr scattered(int n, int d = 3)
{
    // The frequency grows with the column, 3.4, 5.1 and 6.8 radians per point, so no column is a
    // multiple of another. The formula has no random generator, so failures repeat exactly.
    auto m = std::make_shared<Eigen::MatrixXd>(n, d);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < d; ++c)
            (*m)(i, c) = (c + 1) * 0.5 * std::sin(1.7 * (i + 1) * (c + 2) + 0.3 * c) + 0.1 * c;
    return m;
}

// A smooth, non-affine deformation of the points.
MatrixPtr bent(const Eigen::MatrixXd& s)
{
    // Starts from a copy, so the source stays as it was. Each column is shifted by a sine of the
    // next one, wrapping round: in three dimensions column 2 reads column 0. No affine drift can
    // reproduce this, so the weights have real work to do.
    auto t = std::make_shared<Eigen::MatrixXd>(s);
    for (Eigen::Index i = 0; i < s.rows(); ++i)
        for (Eigen::Index c = 0; c < s.cols(); ++c)
            (*t)(i, c) += 0.2 * std::sin(2.0 * s(i, (c + 1) % s.cols())) + 0.05 * c;
    return t;
}

// Evaluates the field at all the points, with the default ranges of transform. The check is an
// EXPECT because ASSERT needs a function returning void; if transform refuses, the caller goes on
// with a matrix that was never filled.
MatrixPtr evaluate(FieldWarp& warp, const Eigen::MatrixXd& points)
{
    auto in = std::make_shared<Eigen::MatrixXd>(points);
    auto out = std::make_shared<Eigen::MatrixXd>(points.rows(), points.cols());
    EXPECT_TRUE(warp.transform(in, out));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Interpolation

struct InterpolationCase
{
    bool drift;
    // Has no effect together with drift, which takes precedence.
    bool displacement;
    bool nugget;
    int dimension;
};

class FieldWarpInterpolation : public ::testing::TestWithParam<InterpolationCase>
{
};

// At control point i the field gives t_i - nu_i W_i in every mode: exactly t_i without nugget.
TEST_P(FieldWarpInterpolation, ReproducesTargetsUpToTheNuggetOffset)
{
    // Solves one combination of modes and evaluates the field back at its own control points,
    // where the answer follows from the system's rows.
    const InterpolationCase c = GetParam();
    const int n = 23;
    MatrixPtr source = scattered(n, c.dimension);
    MatrixPtr target = bent(*source);
    auto nuggets = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Zero(n));
    // Nuggets differ from point to point, so one applied to the wrong row would show up.
    if (c.nugget)
        *nuggets = Eigen::ArrayXd::LinSpaced(n, 0.01, 0.2);
    FieldWarp warp(source, target, nuggets, c.displacement, c.drift);
    EXPECT_EQ(warp.useDrift(), c.drift);
    EXPECT_EQ(warp.interpolateDisplacement(), c.displacement && !c.drift);
    ASSERT_TRUE(warp.setCtrlPt(source, target, nuggets));
    ASSERT_TRUE(warp.solve());
    // The drift adds a constant and one coefficient per coordinate: 4 rows in three dimensions, 3
    // in two. With 23 points the solution then has 27 or 26 rows, the weights first and the drift
    // after them, which is why row i below is the weight of point i.
    const Eigen::Index k = c.drift ? c.dimension + 1 : 0;
    ASSERT_EQ(warp.solution().rows(), n + k);

    MatrixPtr result = evaluate(warp, *source);
    for (int i = 0; i < n; ++i) {
        const Eigen::RowVectorXd expected = target->row(i) - (*nuggets)(i)*warp.solution().row(i);
        EXPECT_LT((result->row(i) - expected).norm(), 1e-10) << "control point " << i;
        // Shows that the nugget really moves the field off the target, by far more than the 1e-10
        // allowed above.
        if (c.nugget) {
            EXPECT_GT((result->row(i) - target->row(i)).norm(), 1e-6);
        }
    }
}

// All eight combinations of the three flags in three dimensions, then two in the plane, where the
// drift has one coefficient fewer.
INSTANTIATE_TEST_SUITE_P(
    DriftDisplacementNugget, FieldWarpInterpolation,
    ::testing::Values(InterpolationCase{false, false, false, 3}, InterpolationCase{false, true, false, 3},
                      InterpolationCase{true, false, false, 3}, InterpolationCase{true, true, false, 3},
                      InterpolationCase{false, false, true, 3}, InterpolationCase{false, true, true, 3},
                      InterpolationCase{true, false, true, 3}, InterpolationCase{true, true, true, 3},
                      InterpolationCase{false, true, false, 2}, InterpolationCase{true, false, true, 2}));

// An affine map lies entirely in the span of the drift, so the weights vanish and the field must
// follow the map away from the control points too. Displacement is requested as well, but the
// drift overrides it.
TEST(FieldWarp, DriftReproducesAnAffineMapEverywhere)
{
    const int n = 9;
    MatrixPtr source = scattered(n);
    Eigen::Matrix3d a;
    a << 1.1, 0.2, -0.1, 0.05, 0.9, 0.3, -0.2, 0.1, 1.3;
    const Eigen::RowVector3d b(10.0, -3.0, 0.5);
    // Points are rows, so the matrix is applied transposed from the right and the shift is added
    // to each row.
    auto target = std::make_shared<Eigen::MatrixXd>((*source * a.transpose()).rowwise() + b);
    FieldWarp warp(source, target, std::make_shared<Eigen::ArrayXd>(), true, true);
    ASSERT_TRUE(warp.setCtrlPt(source, target));
    ASSERT_TRUE(warp.solve());

    // Far and near points, in a count that is not a multiple of the evaluation's blocking.
    Eigen::MatrixXd probe = Eigen::MatrixXd::Random(37, 3) * 5.0;
    MatrixPtr result = evaluate(warp, probe);
    const Eigen::MatrixXd expected = (probe * a.transpose()).rowwise() + b;
    EXPECT_LT((*result - expected).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(FieldWarp, EvaluationMatchesTheDefinitionOnSubranges)
{
    const int n = 50;
    MatrixPtr source = scattered(n);
    MatrixPtr target = bent(*source);
    FieldWarp warp(source, target, std::make_shared<Eigen::ArrayXd>(), true, false);
    ASSERT_TRUE(warp.setCtrlPt(source, target));
    ASSERT_TRUE(warp.solve());
    const Eigen::MatrixXd& w = warp.solution();

    auto points = std::make_shared<Eigen::MatrixXd>(Eigen::MatrixXd::Random(30, 3));
    // The fill value marks rows that transform must leave alone.
    auto result = std::make_shared<Eigen::MatrixXd>(Eigen::MatrixXd::Constant(40, 3, -7.0));
    // Reads 17 points from row 4 and writes them from row 11, so points 4 to 20 land in result
    // rows 11 to 27.
    ASSERT_TRUE(warp.transform(points, result, 4, 11, 17));
    for (Eigen::Index r = 0; r < result->rows(); ++r) {
        if (r < 11 || r >= 28) {
            EXPECT_EQ(result->row(r), Eigen::RowVector3d::Constant(-7.0)) << "row " << r << " was written";
            continue;
        }
        const Eigen::RowVector3d p = points->row(r - 11 + 4);
        // In displacement mode the weights interpolate target minus source, so the sum starts from
        // the point itself and the distance terms are added to it.
        Eigen::RowVector3d f = p;
        for (int j = 0; j < n; ++j)
            f += (source->row(j) - p).norm() * w.row(j);
        EXPECT_LT((result->row(r) - f).norm(), 1e-12) << "row " << r;
    }
    // Ranges that leave the matrices, and shapes that disagree, are refused without writing.
    EXPECT_FALSE(warp.transform(points, result, 20, 0, 11));
    // Output rows 30 to 40 would need 41 rows and the result has 40. The call before it fails on
    // the input side: 20 + 11 is 31, with 30 points.
    EXPECT_FALSE(warp.transform(points, result, 0, 30, 11));
    EXPECT_FALSE(warp.transform(points, result, -1, 0, 3));
    auto flat = std::make_shared<Eigen::MatrixXd>(30, 2);
    EXPECT_FALSE(warp.transform(flat, result));
    EXPECT_FALSE(warp.transform(points, nullptr));
}

TEST(FieldWarp, NuggetsOfTheWrongLengthBecomeZerosInTheCreatorsArray)
{
    MatrixPtr source = scattered(6);
    MatrixPtr target = bent(*source);
    auto nuggets = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Constant(4, 0.5));
    FieldWarp warp(source, target, nuggets, true, false);
    // Tested before setCtrlPt, so it is the constructor that resizes the shared array from 4 to 6.
    // The old values of 0.5 are dropped, not kept for the first four points.
    ASSERT_EQ(nuggets->size(), 6);
    EXPECT_TRUE((*nuggets == 0.0).all());
    ASSERT_TRUE(warp.setCtrlPt(source, target));
    ASSERT_TRUE(warp.solve());
    MatrixPtr result = evaluate(warp, *source);
    EXPECT_LT((*result - *target).norm(), 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Identical control points

TEST(FieldWarp, DuplicateThresholdIsInclusiveAndZeroMeansExactlyCoincident)
{
    struct Case
    {
        double gap;
        double threshold;
        bool identical;
    };
    for (const Case& c :
         {Case{0.25, 0.25, true}, Case{0.25, 0.2, false}, Case{1e-9, 0.0, false}, Case{0.0, 0.0, true}}) {
        MatrixPtr source = scattered(5);
        source->row(3) = source->row(1) + Eigen::RowVector3d(c.gap, 0.0, 0.0);
        FieldWarp warp(source, source, std::make_shared<Eigen::ArrayXd>(), true, false);
        // Both options must be set before setCtrlPt, which is where duplicates are looked for.
        warp.duplicationThreshold = c.threshold;
        warp.autoRemoveCtrlPtDuplication = true;
        ASSERT_TRUE(warp.setCtrlPt(source, source));
        // Of the pair 1 and 3 the earlier index is the one reported, since the later point is
        // kept.
        EXPECT_EQ(warp.identicalCtrlPt().count(1), c.identical ? 1u : 0u) << c.gap << " " << c.threshold;
        EXPECT_EQ(warp.identicalCtrlPt().count(3), 0u);
    }
}

TEST(FieldWarp, RemovalKeepsTheLastOfCoincidentPointsAndLeavesTheCreatorsMatrices)
{
    const int n = 10;
    MatrixPtr source = scattered(n);
    MatrixPtr target = bent(*source);
    // Points 2, 5 and 7 now coincide but keep different targets, so the field at that place tells
    // which of the three survived.
    source->row(2) = source->row(7);
    source->row(5) = source->row(7);
    auto nuggets = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Zero(n));
    (*nuggets)(6) = 0.125;
    FieldWarp warp(source, target, nuggets, true, false);
    warp.autoRemoveCtrlPtDuplication = true;
    ASSERT_TRUE(warp.setCtrlPt(source, target, nuggets));
    EXPECT_EQ(warp.identicalCtrlPt(), (std::set<int>{2, 5}));
    EXPECT_EQ(warp.numberOfControlPoints(), n - 2);
    // The caller's arrays keep all 10 rows while the warp's own have 8, so compaction must not
    // work in place on shared data.
    EXPECT_EQ(source->rows(), n);
    EXPECT_EQ(nuggets->size(), n);
    ASSERT_EQ(warp.source()->rows(), n - 2);
    // Former point 7 is now row 5, former point 6 (with its nugget) row 4.
    EXPECT_EQ(warp.source()->row(5), source->row(7));
    EXPECT_EQ(warp.target()->row(5), target->row(7));
    EXPECT_EQ((*warp.nuggets())(4), 0.125);
    ASSERT_TRUE(warp.solve());
    MatrixPtr result = evaluate(warp, source->row(7));
    EXPECT_LT((result->row(0) - target->row(7)).norm(), 1e-10);
}

TEST(FieldWarp, RejectedDuplicatesNameTheOptionAndLeaveTheSystemUnassembled)
{
    MatrixPtr source = scattered(10);
    source->row(2) = source->row(7);
    source->row(5) = source->row(7);
    FieldWarp warp(source, source, std::make_shared<Eigen::ArrayXd>(), true, false);
    // Removal has not been switched on here, so setCtrlPt throws instead of compacting.
    const std::string message = thrownMessage([&] { warp.setCtrlPt(source, source); });
    EXPECT_THAT(message, StartsWith("Error, the Source Control-Point set provided contains one or more duplication. "
                                    "Remove duplication or use autoRemoveCtrlPtDuplication option. "
                                    "FieldWarp::autoRemoveIdenticalCtrlPt in "));
    EXPECT_THAT(message, HasSubstr("FieldWarp.cpp"));
    EXPECT_EQ(warp.state(), FieldWarp::NotAssembled);
    EXPECT_FALSE(warp.solve());
}

// ---------------------------------------------------------------------------------------------
// State machine and failures

TEST(FieldWarp, StateFollowsSetUpSolveAndReset)
{
    MatrixPtr source = scattered(8);
    MatrixPtr target = bent(*source);
    auto points = std::make_shared<Eigen::MatrixXd>(*source);
    auto result = std::make_shared<Eigen::MatrixXd>(8, 3);
    FieldWarp warp(source, target, nullptr, true, false);
    EXPECT_EQ(warp.state(), FieldWarp::NotAssembled);
    EXPECT_FALSE(warp.solve());
    EXPECT_FALSE(warp.transform(points, result));

    ASSERT_TRUE(warp.setCtrlPt(source, target));
    EXPECT_EQ(warp.state(), FieldWarp::Assembled);
    // An assembled system is not enough: transform needs the weights.
    EXPECT_FALSE(warp.transform(points, result));
    EXPECT_TRUE(warp.solve());
    EXPECT_EQ(warp.state(), FieldWarp::Solved);
    const Eigen::MatrixXd first = warp.solution();
    EXPECT_TRUE(warp.solve()); // not refactorised: the factors replaced the matrix
    EXPECT_EQ(warp.solution(), first);
    EXPECT_TRUE(warp.transform(points, result));

    // A target one row short makes setCtrlPt return false, and the earlier solution is discarded
    // with it, so a stale field cannot be evaluated afterwards.
    auto shorter = std::make_shared<Eigen::MatrixXd>(source->topRows(7));
    EXPECT_FALSE(warp.setCtrlPt(source, shorter));
    EXPECT_EQ(warp.state(), FieldWarp::NotAssembled);
    EXPECT_FALSE(warp.solve());
    EXPECT_FALSE(warp.transform(points, result));

    ASSERT_TRUE(warp.setCtrlPt(source, target));
    ASSERT_TRUE(warp.solve());
    warp.reset();
    EXPECT_EQ(warp.state(), FieldWarp::NotAssembled);
    EXPECT_FALSE(warp.transform(points, result));
    ASSERT_TRUE(warp.setCtrlPt(source, target));
    EXPECT_TRUE(warp.solve());
    EXPECT_TRUE(warp.transform(points, result));
    EXPECT_LT((*result - *target).norm(), 1e-12);
}

// The system's allocation reports the control points and the megabytes it needed. A count
// whose matrix exceeds any address space fails the same way on every machine.
TEST(FieldWarp, AllocationFailuresStateTheCountAndTheMemory)
{
    // The matrix alone takes 8 n^2 = 1.62e14 bytes, while the points themselves need only 36 MB.
    // The type must be 64 bits wide, because n * n overflows 32.
    const Eigen::Index n = 4500000;
    for (bool drift : {false, true}) {
        auto source = std::make_shared<Eigen::MatrixXd>(Eigen::VectorXd::LinSpaced(n, 0.0, 1.0));
        FieldWarp warp(source, source, nullptr, true, drift);
        // The points have one coordinate, so the drift adds two rows and columns. The byte count
        // is (n + kp)^2 expanded, times 8; shifting by 20 gives 154495239 MB without the drift and
        // 154495376 with it.
        const Eigen::Index kp = drift ? 2 : 0;
        const unsigned long long bytes = 8ull * (n * n + kp * (kp + 2 * n));
        const std::string expected =
            "Failed to allocate enough memory for kriging matrix, number of control points: " + std::to_string(n) +
            ", required memory at least: " + std::to_string(bytes >> 20) + " MB.";
        EXPECT_EQ(thrownMessage([&] { warp.setCtrlPt(source, source); }), expected) << bytes << " bytes";
        EXPECT_EQ(warp.state(), FieldWarp::NotAssembled);
    }
    EXPECT_EQ(FieldWarp::allocationMessage("needed for ", 12, 3u << 20),
              "needed for 12, required memory at least: 3 MB.");
}

TEST(FieldWarp, SingularSystemsAreReportedWithTheControlPointCount)
{
    struct Case
    {
        const char* what;
        int n;
        bool drift;
        bool coincident;
        bool coplanar;
        double nugget;
        bool singular;
    };
    // Coincident points give two equal rows unless a nugget on the diagonal separates them. The
    // drift needs at least four points not in one plane, otherwise its columns are linearly
    // dependent; without it, a plane does no harm.
    const Case cases[] = {
        {"coincident points kept without nugget", 12, false, true, false, 0.0, true},
        {"coincident points kept with drift", 12, true, true, false, 0.0, true},
        {"coincident points with a nugget", 12, false, true, false, 0.1, false},
        {"drift with fewer than four points", 3, true, false, false, 0.0, true},
        {"drift with points in a tilted plane", 12, true, false, true, 0.0, true},
        {"points in a plane without drift", 12, false, false, true, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatrixPtr source = scattered(c.n);
        if (c.coplanar)
            source->col(2) = 0.3 * source->col(0) - 0.7 * source->col(1) + Eigen::VectorXd::Constant(c.n, 2.0);
        if (c.coincident)
            source->row(4) = source->row(9);
        MatrixPtr target = bent(*source);
        auto nuggets = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Constant(c.n, c.nugget));
        FieldWarp warp(source, target, nuggets, true, c.drift);
        warp.duplicationThreshold = -1.0; // keep coincident points
        // Set-up succeeds even for the singular cases, because the defect only appears when solve
        // factorises.
        ASSERT_TRUE(warp.setCtrlPt(source, target, nuggets));
        if (!c.singular) {
            EXPECT_TRUE(warp.solve());
            EXPECT_TRUE(warp.solution().allFinite());
            continue;
        }
        // The first solve throws and drops the system, so the later one merely returns false.
        const std::string message = thrownMessage([&] { warp.solve(); });
        EXPECT_THAT(message, HasSubstr("singular or badly conditioned"));
        EXPECT_THAT(message, HasSubstr("number of control points: " + std::to_string(c.n)));
        EXPECT_EQ(warp.state(), FieldWarp::NotAssembled);
        auto out = std::make_shared<Eigen::MatrixXd>(c.n, 3);
        EXPECT_FALSE(warp.transform(source, out));
        EXPECT_FALSE(warp.solve());
    }
}

// ---------------------------------------------------------------------------------------------
// Refused input: non-finite or overflowing coordinates and nuggets, named by index when set.

struct NonFiniteCase
{
    const char* name;
    int row;   // of the source (or target, or nugget)
    int which; // 0 source, 1 target, 2 nugget
    double value;
    // Ends with a space, so that index 3 cannot match a longer number such as 30.
    const char* expected;
};

class FieldWarpNonFinite : public ::testing::TestWithParam<NonFiniteCase>
{
};

TEST_P(FieldWarpNonFinite, IsRefusedWithTheIndex)
{
    const NonFiniteCase c = GetParam();
    MatrixPtr source = scattered(8);
    MatrixPtr target = bent(*source);
    auto nuggets = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Constant(8, 0.01));
    FieldWarp warp(source, target, nuggets, true, false); // accepted while finite
    // Spoils the shared data after construction, so the refusal has to come from setCtrlPt looking
    // at the values again.
    if (c.which == 0)
        (*source)(c.row, 1) = c.value;
    else if (c.which == 1)
        (*target)(c.row, 2) = c.value;
    else
        (*nuggets)(c.row) = c.value;
    EXPECT_THAT(morva::test::thrownMessage([&] { warp.setCtrlPt(source, target, nuggets); }),
                ::testing::HasSubstr(c.expected));
    EXPECT_EQ(warp.state(), FieldWarp::NotAssembled);
    EXPECT_FALSE(warp.solve());
    // The constructor applies the check as well, here in drift mode.
    EXPECT_THROW(FieldWarp(source, target, nuggets, false, true), std::runtime_error);
}

// The value -1e200 is finite, but its square exceeds the range of double, so distances would
// become infinite. The last argument turns each name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Inputs, FieldWarpNonFinite,
                         ::testing::Values(NonFiniteCase{"nanSource", 3, 0, std::nan(""), "Source control point 3 "},
                                           NonFiniteCase{"infTarget", 5, 1, HUGE_VAL, "Target control point 5 "},
                                           NonFiniteCase{"overflowingSource", 0, 0, -1e200, "Source control point 0 "},
                                           NonFiniteCase{"nanNugget", 2, 2, std::nan(""), "nugget of control point 2 "},
                                           NonFiniteCase{"infNugget", 7, 2, -HUGE_VAL, "nugget of control point 7 "}),
                         [](const auto& info) { return std::string(info.param.name); });
