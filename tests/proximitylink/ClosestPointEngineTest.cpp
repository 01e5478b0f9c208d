// The closest-point engine: pairs by brute force and by kd-tree (with and without its cache),
// regions of interest and their resampling, rejections, bounding volume, rigid frames, features.
#include "proximitylink/engine/ClosestPointEngine.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"

#include <gtest/gtest.h>

#include <random>

using namespace sofa;
using component::VecIndexPair;
using core::objectmodel::New;
using defaulttype::Vec2i;
using defaulttype::Vec3d;
// Gives the engine small or seeded point sets and compares its index pairs with pairs worked out
// by hand or by a plain scan. A pair is (source index, target index) unless pairs are reverted.
// Each test fills the engine's Data fields first and then calls init(). After that, changing a
// field and reading d_indexPairs again must give the pairs for the new input without another call.
// The search method is chosen by number: 0 is brute force, 1 the kd-tree and 2 the image method.
typedef component::engine::ClosestPointEngine<defaulttype::Vec3dTypes> CPE;
typedef helper::vector<Vec3d> VecCoord;

namespace {
// Leaves init() to the caller, so that a test can set more fields before the engine starts.
// Without a method argument the kd-tree is used.
core::sptr<CPE> engine(const VecCoord& source, const VecCoord& target, unsigned method = 1)
{
    auto e = New<CPE>();
    e->d_sourcePosition.setValue(source);
    e->d_targetPosition.setValue(target);
    e->d_method.beginEdit()->setSelectedItem(method);
    e->d_method.endEdit();
    return e;
}

// A given seed repeats the same points from run to run. Another standard library may produce other
// values, which does no harm because the tests compare the engine with a scan of the same points.
VecCoord randomPoints(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    VecCoord p(n);
    for (auto& x : p)
        x = Vec3d(u(rng), u(rng), u(rng));
    return p;
}

// Nearest target of each source point by scanning, first of equal minima.
VecIndexPair nearestPairs(const VecCoord& source, const VecCoord& target)
{
    VecIndexPair r;
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Starting at target 0 and replacing it only on a strictly smaller distance keeps the
        // first of equal minima. The target set must not be empty, or the pair would name a target
        // that does not exist.
        std::size_t best = 0;
        for (std::size_t j = 1; j < target.size(); ++j)
            if ((source[i] - target[j]).norm2() < (source[i] - target[best]).norm2())
                best = j;
        r.push_back(Vec2i(int(i), int(best)));
    }
    return r;
}
} // namespace

TEST(ClosestPointEngine, EveryMethodPairsEachSourceWithItsNearestTarget)
{
    const VecCoord source = randomPoints(300, 1), target = randomPoints(500, 2);
    struct Case
    {
        const char* what;
        unsigned method, cacheSize;
        bool parallel;
    } cases[] = {{"brute force", 0, 5, false},
                 {"brute force, parallel", 0, 5, true},
                 {"kd-tree, cached", 1, 5, false},
                 {"kd-tree, cached, parallel", 1, 5, true},
                 {"kd-tree, no cache", 1, 1, false}};
    for (const Case& k : cases) {
        auto e = engine(source, target, k.method);
        // A size of 5 lets the kd-tree answer from its cache after small moves; a size of 1 is the
        // case without cache.
        e->d_cacheSize.setValue(k.cacheSize);
        e->d_parallel.setValue(k.parallel);
        e->init();
        EXPECT_EQ(e->d_indexPairs.getValue(), nearestPairs(source, target)) << k.what;
        // Small and large moves: the cache answers only when no other target can be closer.
        for (double step : {0.001, 0.3}) {
            // Starts from the original points each time, so the two moves do not add up.
            VecCoord moved = source;
            // The z part depends on i % 3, so the points do not all move alike. At step 0.3 a
            // point with i % 3 == 2 moves by (0.3, -0.3, 0.6), a length of about 0.73.
            for (std::size_t i = 0; i < moved.size(); ++i)
                moved[i] += Vec3d(step, -step, step * (i % 3));
            e->d_sourcePosition.setValue(moved);
            EXPECT_EQ(e->d_indexPairs.getValue(), nearestPairs(moved, target)) << k.what << " after a move of " << step;
        }
    }
}

TEST(ClosestPointEngine, SelectionAndRejection)
{
    const VecCoord target = {Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(2, 0, 0)};
    const VecCoord source = {Vec3d(0.1, 0, 0), Vec3d(1.6, 0, 0), Vec3d(2.9, 0, 0)};
    // The default sources lie 0.1, 0.4 and 0.9 from their nearest targets 0, 2 and 2, so a
    // threshold of 0.5 drops the last pair. Rejecting target 2 drops both pairs that end there;
    // those sources are not passed on to target 1.
    struct Case
    {
        const char* what;
        std::function<void(CPE&)> setup;
        // Reverting swaps the two indices of each pair, (1, 2) becoming (2, 1); it does not search
        // from the targets. With a target ROI the pairs still use indices into the full target
        // set.
        VecIndexPair pairs;
        // Replaces the default source points when not empty.
        VecCoord sourceOverride = {};
    } cases[] = {
        {"defaults", [](CPE&) {}, {Vec2i(0, 0), Vec2i(1, 2), Vec2i(2, 2)}},
        {"equal distances keep the first target",
         [](CPE&) {},
         {Vec2i(0, 0), Vec2i(1, 0)},
         {Vec3d(0.1, 0, 0), Vec3d(0.5, 0, 0)}},
        {"reverted pairs", [](CPE& e) { e.d_revertPairs.setValue(true); }, {Vec2i(0, 0), Vec2i(2, 1), Vec2i(2, 2)}},
        {"distance threshold", [](CPE& e) { e.d_distanceThreshold.setValue(0.5); }, {Vec2i(0, 0), Vec2i(1, 2)}},
        {"reject list", [](CPE& e) { e.d_rejectROI.setValue({2u}); }, {Vec2i(0, 0)}},
        {"source ROI",
         [](CPE& e) {
             // The pairs follow the order of this list, not ascending source indices.
             e.d_sourceROI.setValue({2u, 0u});
         },
         {Vec2i(2, 2), Vec2i(0, 0)}},
        {"target ROI", [](CPE& e) { e.d_targetROI.setValue({1u}); }, {Vec2i(0, 1), Vec2i(1, 1), Vec2i(2, 1)}},
        {"image method",
         [](CPE& e) {
             // Overrides the method given to engine(), so both passes of the loop below expect no
             // pairs.
             e.d_method.beginEdit()->setSelectedItem(2u);
             e.d_method.endEdit();
         },
         {}},
        {"bounding volume, bounds included",
         [](CPE& e) { e.d_useBV.setValue(true); },
         {Vec2i(0, 0), Vec2i(1, 2)},
         {Vec3d(0.1, 0, 0), Vec3d(2, 0, 0), Vec3d(2.1, 0, 0)}},
        {"dilated bounding volume",
         [](CPE& e) {
             // The targets span 0 to 2 in x, and an offset of 1 widens that to -1 to 3, which
             // takes in the source at 2.9. Without an offset, 2 is still inside and 2.1 is not.
             e.d_useBV.setValue(true);
             e.d_offsetBV.setValue(1.0);
         },
         {Vec2i(0, 0), Vec2i(1, 2), Vec2i(2, 2)}},
    };
    // Brute force and kd-tree must agree on every case, ties and rejections included.
    for (unsigned method : {0u, 1u})
        for (const Case& k : cases) {
            auto e = engine(k.sourceOverride.empty() ? source : k.sourceOverride, target, method);
            k.setup(*e);
            e->init();
            EXPECT_EQ(e->d_indexPairs.getValue(), k.pairs) << k.what << ", method " << method;
        }
}

TEST(ClosestPointEngine, NormalThresholdAndFeatures)
{
    const VecCoord target = {Vec3d(0, 0, 0), Vec3d(1, 0, 0)};
    auto e = engine({Vec3d(0.1, 0, 0), Vec3d(0.9, 0, 0)}, target, 0);
    e->d_sourceNormal.setValue({Vec3d(0, 0, 1), Vec3d(0, 0, 1)});
    e->d_targetNormal.setValue({Vec3d(0, 0, -1), Vec3d(0, 0, 1)});
    // Source 0 and its nearest target 0 have opposite normals, with a dot product of -1, and their
    // pair is dropped. Source 1 and target 1 have equal normals, so that pair stays.
    e->d_normalThreshold.setValue(0);
    e->init();
    EXPECT_EQ(e->d_indexPairs.getValue(), VecIndexPair({Vec2i(1, 1)}));

    // A feature that differs from the nearest target outweighs the position.
    auto f = engine({Vec3d(0.1, 0, 0)}, target, 0);
    core::objectmodel::BaseObjectDescription desc("cp", "ClosestPointEngine");
    // The number of features has to be known for the numbered fields sourceFeature1,
    // targetFeature1 and weightFeature1 to exist, hence the setup by attributes and parse().
    desc.setAttribute("nbFeatures", "1");
    desc.setAttribute("sourceFeature1", "5");
    desc.setAttribute("targetFeature1", "0 5");
    f->parse(&desc);
    ASSERT_NE(f->findData("weightFeature1"), nullptr);
    EXPECT_EQ(f->findData("targetFeature1")->getHelp(), "target feature (1)");
    f->init();
    EXPECT_EQ(f->d_indexPairs.getValue(), VecIndexPair({Vec2i(0, 1)}));
    // With weight 0 only the position counts, and target 0 at distance 0.1 wins over target 1 at
    // 0.9. Before, the feature gap of 5 to target 0 outweighed that.
    f->findData("weightFeature1")->read("0");
    EXPECT_EQ(f->d_indexPairs.getValue(), VecIndexPair({Vec2i(0, 0)}));
}

TEST(ClosestPointEngine, FarthestPointResampling)
{
    VecCoord line;
    for (int i = 0; i < 10; ++i)
        line.push_back(Vec3d(i, 0, 0));
    auto e = engine(line, line, 0);
    e->d_targetROISize.setValue(4);
    e->init();
    // Each step takes the point farthest from those already chosen, the first one on a tie. After
    // 0 and 9, points 4 and 5 are both 4 away, so 4 is taken; then 2, 6 and 7 are all 2 away, so 2
    // is taken.
    EXPECT_EQ(e->d_targetROI.getValue(), helper::vector<unsigned>({0, 9, 4, 2}));
    auto small = engine(line, VecCoord(line.begin(), line.begin() + 3), 0);
    small->d_targetROISize.setValue(4);
    small->init();
    // With fewer points than the requested size, all of them are taken once, in index order.
    EXPECT_EQ(small->d_targetROI.getValue(), helper::vector<unsigned>({0, 1, 2}));
}

TEST(ClosestPointEngine, RigidFramesExpressSourcesInTheTargetFrame)
{
    // The source frame is moved by (10, 0, 0): source (0.9, 0, 0) sits at (10.9, 0, 0), nearest (11, 0, 0).
    auto e = engine({Vec3d(0.9, 0, 0)}, {Vec3d(1, 0, 0), Vec3d(11, 0, 0)}, 0);
    e->d_sourceRigidPosition.setValue(defaulttype::Rigid3dTypes::Coord(Vec3d(10, 0, 0), helper::Quater<double>()));
    e->init();
    EXPECT_EQ(e->d_indexPairs.getValue(), VecIndexPair({Vec2i(0, 1)}));
    // Both frames rotated by the same quarter turn: nothing changes.
    const auto q = helper::Quater<double>::axisToQuat(Vec3d(0, 0, 1), std::acos(0.0));
    // acos(0) is a quarter turn in radians. This also resets the shift of 10, so source 0.9 is
    // nearest to target 1.0 again. Pairs are read only after both frames are set.
    e->d_sourceRigidPosition.setValue(defaulttype::Rigid3dTypes::Coord(Vec3d(), q));
    e->d_targetRigidPosition.setValue(defaulttype::Rigid3dTypes::Coord(Vec3d(), q));
    EXPECT_EQ(e->d_indexPairs.getValue(), VecIndexPair({Vec2i(0, 0)}));
}

TEST(ClosestPointEngine, BadRoiEntriesAndTinyTargetSetsAreHandled)
{
    helper::logging::RecordingMessageHandler rec;
    auto e = engine({Vec3d(0, 0, 0), Vec3d(3, 0, 0)}, {Vec3d(1, 0, 0)}, 1);
    // There are two sources, so entry 7 names no point: it is left out with a warning, and entry 1
    // still gives its pair.
    e->d_sourceROI.setValue({1u, 7u});
    e->init(); // one target: the kd-tree answers without its cache
    EXPECT_EQ(e->d_indexPairs.getValue(), VecIndexPair({Vec2i(1, 0)}));
    EXPECT_EQ(rec.count(helper::logging::Message::Warning, "1 ROI entries name no point"), 1u);

    // With a target ROI, a valid target index may equal the number of candidates: still a pair.
    auto f = engine({Vec3d(5, 0, 0)}, {Vec3d(0, 0, 0), Vec3d(5, 0, 0)}, 0);
    f->d_targetROI.setValue({1u});
    f->init();
    EXPECT_EQ(f->d_indexPairs.getValue(), VecIndexPair({Vec2i(0, 1)}));
}
