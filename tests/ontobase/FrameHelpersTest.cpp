/*
 * Calls the frame construction helpers directly on hand-picked points, without factory or
 * ontology, and compares axes and origin with worked-out values. The table-driven test runs each
 * case on a transform filled with 7, so entries a helper must leave alone can be told from those
 * it writes. The other test feeds coinciding points and demands zero axes, not NaN.
 */
#include "ontobase/FrameHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using ontobase::FrameTransform;
using ontobase::Point;

namespace {

// One construction call with its expected result; x, y and z are the columns of the linear part.
struct HelperCase
{
    std::string what;
    std::function<void(FrameTransform&)> run;
    std::optional<Point> origin; // nullopt: the construction must leave the origin alone
    Point x, y, z;
};

// Fills the last row too, so whatever a helper skips still reads 7.
FrameTransform sentinel()
{
    FrameTransform t;
    t.matrix().setConstant(7.0);
    return t;
}

void expectNear(const Point& actual, const Point& expected, const std::string& what)
{
    // isApprox scales its tolerance with the length of the vectors, so the slightest rounding
    // fails it against a zero vector such as the C1 origin; the absolute test covers that. The
    // 1e-5 leaves room for expected values given to six decimals.
    EXPECT_TRUE(actual.isApprox(expected, 1e-5) || (actual - expected).norm() < 1e-6)
        << what << ": got (" << actual.transpose() << "), expected (" << expected.transpose() << ")";
}

const Point o(0, 0, 0);

} // namespace

TEST(FrameHelpers, NumericCases)
{
    using namespace ontobase;
    // Tibial landmarks shared by the ankle, knee and calcaneus cases.
    const Point cl(40, 0, 0), cm(-40, 0, 0), ml(30, -380, 0), mm(-30, -380, 0);
    // In each row X equals Y cross Z, a quick check when adding a case.
    const std::vector<HelperCase> cases = {
        {"vertebra",
         [](FrameTransform& t) {
             computeVertebraFrame(t, o, {0, 20, 0}, {-10, 0, 0}, {10, 0, 0});
         },
         std::nullopt,
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"vertebra with tilted side points, Z keeps the tilt and X shrinks",
         [](FrameTransform& t) {
             // Z is (20, 5, 0) / 20.616 and is not made perpendicular to Y, so Y cross Z comes out
             // as (0, 0, -0.970143), shorter than 1.
             computeVertebraFrame(t, o, {0, 20, 0}, {-10, 0, 0}, {10, 5, 0});
         },
         std::nullopt,
         {0, 0, -0.970143},
         {0, 1, 0},
         {0.970143, 0.242536, 0}},
        {"C1",
         [](FrameTransform& t) {
             // Z follows the first pair of points. X is (0, 10, 40) / 41.231 from the second pair,
             // and Y is Z cross X.
             computeC1Frame(t, {-10, 0, 0}, {10, 0, 0}, {0, -5, -20}, {0, 5, 20});
         },
         Point(0, 0, 0),
         {0, 0.242536, 0.970143},
         {0, -0.970143, 0.242536},
         {1, 0, 0}},
        {"pelvis",
         [](FrameTransform& t) {
             // The first point is taken as the origin. X runs from the midpoint of the last pair,
             // (0, 0, -150), to that of the middle pair, (0, 0, 0).
             computePelvisFrame(t, {1, 2, 3}, {100, 0, 0}, {-100, 0, 0}, {40, 0, -150}, {-40, 0, -150});
         },
         Point(1, 2, 3),
         {0, 0, 1},
         {0, -1, 0},
         {1, 0, 0}},
        {"humerus right",
         [](FrameTransform& t) {
             // Y runs from the midpoint of the last two points to the first. With side 1, Z is the
             // second point minus the third, (60, 0, 0) before scaling.
             computeHumerusFrame(t, {0, 300, 0}, {30, 0, 0}, {-30, 0, 0}, 1);
         },
         Point(0, 300, 0),
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"humerus left",
         [](FrameTransform& t) {
             // Side 0 reverses Z, and X with it, while Y and the origin stay.
             computeHumerusFrame(t, {0, 300, 0}, {30, 0, 0}, {-30, 0, 0}, 0);
         },
         Point(0, 300, 0),
         {0, 0, 1},
         {0, 1, 0},
         {-1, 0, 0}},
        {"femur right",
         [](FrameTransform& t) {
             computeFemurFrame(t, {0, 300, 0}, {30, 0, 0}, {-30, 0, 0}, 1);
         },
         Point(0, 300, 0),
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"femur left",
         [](FrameTransform& t) {
             computeFemurFrame(t, {0, 300, 0}, {30, 0, 0}, {-30, 0, 0}, 0);
         },
         Point(0, 300, 0),
         {0, 0, 1},
         {0, 1, 0},
         {-1, 0, 0}},
        {"femur, side 2 counts as left",
         [](FrameTransform& t) {
             computeFemurFrame(t, {0, 300, 0}, {30, 0, 0}, {-30, 0, 0}, 2);
         },
         Point(0, 300, 0),
         {0, 0, 1},
         {0, 1, 0},
         {-1, 0, 0}},
        {"ulna right",
         [](FrameTransform& t) {
             // The first point now lies below the other two, and Y runs from it to their midpoint.
             computeUlnaFrame(t, {0, -250, 0}, {30, 0, 0}, {-30, 0, 0}, 1);
         },
         Point(0, -250, 0),
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"ulna right, moved: axes unchanged",
         [](FrameTransform& t) {
             // The previous points shifted by (5, 5, 7): only the origin may follow.
             computeUlnaFrame(t, {5, -245, 7}, {35, 5, 7}, {-25, 5, 7}, 1);
         },
         Point(5, -245, 7),
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"radius right",
         [](FrameTransform& t) {
             // Y is (30, 0, 0) - (20, -250, 0) = (10, 250, 0), divided by 250.2. Z tilts along
             // with it to stay perpendicular, and the second point is the origin.
             computeRadiusFrame(t, {-20, -250, 0}, {20, -250, 0}, {30, 0, 0}, 1);
         },
         Point(20, -250, 0),
         {0, 0, -1},
         {0.039968, 0.999201, 0},
         {0.999201, -0.039968, 0}},
        {"tibia ankle right",
         [=](FrameTransform& t) { computeTibiaAnkleFrame(t, cl, cm, ml, mm, 1); },
         Point(0, -380, 0),
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"tibia ankle left",
         [=](FrameTransform& t) { computeTibiaAnkleFrame(t, cl, cm, ml, mm, 0); },
         Point(0, -380, 0),
         {0, 0, 1},
         {0, 1, 0},
         {-1, 0, 0}},
        {"tibia ankle, side -1 counts as left",
         [=](FrameTransform& t) { computeTibiaAnkleFrame(t, cl, cm, ml, mm, -1); },
         Point(0, -380, 0),
         {0, 0, 1},
         {0, 1, 0},
         {-1, 0, 0}},
        {"tibia knee right",
         [=](FrameTransform& t) {
             // The origin is the midpoint of the first two points, at y = 20; the ankle cases take
             // that of ml and mm, at y = -380.
             computeTibiaKneeFrame(t, {45, 20, 0}, {-45, 20, 0}, cl, cm, ml, mm, 1);
         },
         Point(0, 20, 0),
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"calcaneus right",
         [=](FrameTransform& t) { computeCalcaneusFrame(t, cl, cm, ml, mm, 1); },
         Point(0, -380, 0),
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
    };
    for (const HelperCase& c : cases) {
        FrameTransform t = sentinel();
        c.run(t);
        expectNear(t.linear().col(0), c.x, c.what + " X");
        expectNear(t.linear().col(1), c.y, c.what + " Y");
        expectNear(t.linear().col(2), c.z, c.what + " Z");
        if (c.origin)
            expectNear(t.translation(), *c.origin, c.what + " origin");
        else
            EXPECT_EQ(t.translation(), Point(7, 7, 7)) << c.what << ": origin must stay";
        // The helpers write axes and at most the origin, so a caller has to supply the last row.
        EXPECT_EQ(t.matrix().row(3), Eigen::RowVector4d(7, 7, 7, 7)) << c.what << ": fourth row must stay";
    }
}

TEST(FrameHelpers, DegenerateInputGivesZeroAxesNeverNaN)
{
    using namespace ontobase;
    const std::vector<std::function<void(FrameTransform&)>> all = {
        [](FrameTransform& t) { computeVertebraFrame(t, o, o, o, o); },
        [](FrameTransform& t) { computeC1Frame(t, o, o, o, o); },
        [](FrameTransform& t) { computePelvisFrame(t, o, o, o, o, o); },
        [](FrameTransform& t) { computeFemurFrame(t, o, o, o, 1); },
        [](FrameTransform& t) { computeHumerusFrame(t, o, o, o, 0); },
        [](FrameTransform& t) { computeUlnaFrame(t, o, o, o, 1); },
        [](FrameTransform& t) { computeRadiusFrame(t, o, o, o, 0); },
        [](FrameTransform& t) { computeTibiaAnkleFrame(t, o, o, o, o, 1); },
        [](FrameTransform& t) { computeTibiaKneeFrame(t, o, o, o, o, o, o, 0); },
        [](FrameTransform& t) { computeCalcaneusFrame(t, o, o, o, o, 1); },
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Starting from identity, zero axes prove that the helper wrote them. The zero origin also
        // holds for the vertebra helper, which does not touch it.
        FrameTransform t = FrameTransform::Identity();
        all[i](t);
        // Tolerance 0 asks for exact zeros, and a NaN fails the comparison too.
        EXPECT_TRUE(t.linear().isZero(0.0)) << "construction " << i << "\n" << t.matrix();
        EXPECT_TRUE(t.translation().isZero(0.0)) << "construction " << i;
        EXPECT_TRUE(t.matrix().allFinite()) << "construction " << i;
    }
}
