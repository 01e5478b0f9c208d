// Closest-pair filter engines.
#include "TestRecords.h"
#include "proximitylink/engine/ClosestKeepNSmallestEngine.h"
#include "proximitylink/engine/ClosestKeepNegativeEngine.h"
#include "proximitylink/engine/ClosestKeepPositiveEngine.h"
#include "proximitylink/engine/ClosestRejectROIEngine.h"
#include "proximitylink/engine/ValidPairEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace sofa;
using namespace proximitytest;
using component::IndexList;
using component::VecIndexPair;
using core::objectmodel::New;
using defaulttype::Vec3dTypes;

namespace {
// Runs one sign filter on its own and hands back the kept record indices. An unset `validPairs`
// makes every record a candidate, while a set but empty list makes none, so the argument is
// optional instead of defaulting to an empty list.
template <class Engine>
IndexList runFilter(const VecClosestStruct& records, const std::optional<IndexList>& validPairs)
{
    auto e = New<Engine>();
    const Data<VecClosestStruct> source(records, "");
    // Input goes in under the name "closests", not under the field's listed name "input", so each
    // run also exercises that second name.
    e->findData("closests")->copyValue(&source);
    // One pair per record keeps the two lists the same length. The pairs are all (0, 0), so the
    // expected indices can come only from record positions, not from pair contents.
    e->d_indexPairs.setValue(VecIndexPair(records.size(), defaulttype::Vec2i(0, 0)));
    if (validPairs)
        e->d_validPairs.setValue(*validPairs);
    e->init();
    // Returned by value, since the output field dies with `e`.
    return e->d_output.getValue();
}
} // namespace

// Both filters run on the same case, which shows how they split the candidates: distances (-1, 0,
// 2) give {1, 2} for positive and {0, 1} for negative, with the zero in both.
TEST(ClosestSignFilters, KeepBySignInCandidateOrder)
{
    // NaN compares false with zero in both directions. A filter written as "drop the opposite
    // sign" would let it through, which the NaN case rules out.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        VecClosestStruct records;
        std::optional<IndexList> validPairs;
        IndexList positive, negative;
    };
    // Candidate order and repeats survive: {2, 0, 2} visits distances 2, -1, 2, so positive keeps
    // {2, 2} and negative {0}. Candidate 3 with a single record has nothing to look up and is
    // passed over, and 0 is still examined after it.
    const Case cases[] = {
        {"zero passes both", withDistances({-1, 0, 2}), std::nullopt, {1, 2}, {0, 1}},
        {"valid pairs in their order", withDistances({-1, 0, 2}), IndexList{2, 0, 2}, {2, 2}, {0}},
        {"empty valid pairs keep nothing", withDistances({-1, 0, 2}), IndexList{}, {}, {}},
        {"NaN passes neither", withDistances({nan, 1}), std::nullopt, {1}, {}},
        {"candidates without record skipped", withDistances({-1}), IndexList{3, 0}, {}, {0}},
        {"no records", {}, std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runFilter<component::engine::ClosestKeepPositiveEngine<Vec3dTypes>>(c.records, c.validPairs),
                  c.positive)
            << c.name;
        EXPECT_EQ(runFilter<component::engine::ClosestKeepNegativeEngine<Vec3dTypes>>(c.records, c.validPairs),
                  c.negative)
            << c.name;
    }
}

// Candidates are sorted by ascending distance, then cut to n, with 0 meaning no cut. Distances (3,
// -1, 2, -1) sort to records 1, 3, 2, 0, where the tie between 1 and 3 keeps candidate order.
// Bilateral sorts by absolute value, here (3, 1, 2, 1).
TEST(ClosestKeepNSmallestEngine, SortsByKeyAndCuts)
{
    struct Case
    {
        const char* name;
        unsigned n;
        bool bilateral;
        std::optional<IndexList> validPairs;
        IndexList output;
    };
    // distances (3, -1, 2, -1)
    const Case cases[] = {
        {"two smallest signed", 2, false, std::nullopt, {1, 3}},
        {"more than candidates", 10, false, std::nullopt, {1, 3, 2, 0}},
        {"zero keeps all", 0, false, std::nullopt, {1, 3, 2, 0}},
        {"bilateral uses absolute values", 3, true, std::nullopt, {1, 3, 2}},
        {"bilateral zero keeps all", 0, true, std::nullopt, {1, 3, 2, 0}},
        {"repeated candidates kept", 0, false, IndexList{0, 0, 2}, {2, 0, 0}},
        {"empty valid pairs", 0, false, IndexList{}, {}},
    };
    for (const Case& c : cases) {
        auto e = New<component::engine::ClosestKeepNSmallestEngine<Vec3dTypes>>();
        // The help text is compared literally, so rewording it in the engine fails here.
        EXPECT_EQ(e->d_keepNSmallest.getHelp(), "Keep only the N smallest outputs (all if =0)");
        e->d_input.setValue(withDistances({3, -1, 2, -1}));
        e->d_indexPairs.setValue(VecIndexPair(4, defaulttype::Vec2i(0, 0)));
        e->d_keepNSmallest.setValue(c.n);
        e->d_bilateral.setValue(c.bilateral);
        if (c.validPairs)
            e->d_validPairs.setValue(*c.validPairs);
        // Both options and the candidates are set before `init`, so the output read next reflects
        // this case.
        e->init();
        EXPECT_EQ(e->d_output.getValue(), c.output) << c.name;
    }
}

// A record is dropped when it has one or two vertices and they all lie in the region. Triangles
// stay even when wholly inside, and so does a record without vertices.
TEST(ClosestRejectROIEngine, DropsVerticesAndEdgesOfTheRegion)
{
    const VecClosestStruct records{
        rec(1, Vec3d(0, 0, 1), {{5, 1.0}}),                     // vertex 5
        rec(1, Vec3d(0, 0, 1), {{6, 1.0}}),                     // vertex 6
        rec(1, Vec3d(0, 0, 1), {{5, 0.5}, {6, 0.5}}),           // edge 5-6
        rec(1, Vec3d(0, 0, 1), {{5, 0.5}, {7, 0.5}}),           // edge 5-7
        rec(1, Vec3d(0, 0, 1), {{5, 0.2}, {6, 0.3}, {7, 0.5}}), // triangle
        rec(1),                                                 // nothing
    };
    auto e = New<component::engine::ClosestRejectROIEngine<Vec3dTypes>>();
    e->d_input.setValue(records);
    e->init();
    EXPECT_EQ(e->d_output.getValue(), (IndexList{0, 1, 2, 3, 4, 5}));

    struct Case
    {
        const char* roi;
        IndexList output;
    };
    // For "5 7", record 0 (vertex 5) and record 3 (edge 5-7) go, while edge 5-6 stays because 6 is
    // outside the region. "5 6 7" covers the triangle completely, yet record 4 remains.
    const Case cases[] = {{"5 6", {3, 4, 5}}, {"5 7", {1, 2, 4, 5}}, {"", {0, 1, 2, 3, 4, 5}}, {"5 6 7", {4, 5}}};
    // One engine serves all cases without another `init`, so a region must replace the one before
    // it and not add to it.
    for (const Case& c : cases) {
        ASSERT_TRUE(e->d_rejectROI.read(c.roi)); // a new region takes effect at the next update
        EXPECT_EQ(e->d_output.getValue(), c.output) << c.roi;
    }
}

// Positions in `validPairs` pick entries of the input list: {2, 0} gives (2, 7) then (0, 5). With
// three pairs, position 3 is past the end and is skipped without losing position 1.
TEST(ValidPairEngine, SelectsPairsByPosition)
{
    const VecIndexPair input{{0, 5}, {1, 6}, {2, 7}};
    struct Case
    {
        const char* name;
        std::optional<IndexList> validPairs;
        VecIndexPair output;
    };
    const Case cases[] = {
        {"chosen order", IndexList{2, 0}, {{2, 7}, {0, 5}}},
        {"unset copies", std::nullopt, input},
        {"empty selects none", IndexList{}, {}},
        {"out of range skipped", IndexList{1, 3}, {{1, 6}}},
    };
    for (const Case& c : cases) {
        auto e = New<component::engine::ValidPairEngine>();
        // Consecutive numbers form one pair, so this text yields the same three pairs as `input`.
        e->findData("indexPairs")->read("0 5 1 6 2 7");
        if (c.validPairs)
            e->d_validPairs.setValue(*c.validPairs);
        e->init();
        EXPECT_EQ(e->d_output.getValue(), c.output) << c.name;
    }
}

TEST(ClosestFilterEngines, FieldsInDeclarationOrder)
{
    using namespace component::engine;
    // Fields listed before "input" are inherited and skipped; once "input" is stored, `r` is no
    // longer empty and everything after it is taken. New base class fields therefore leave the
    // expected lists unchanged.
    auto names = [](const core::objectmodel::Base& b) { // the engine's own fields, from "input" on
        std::vector<std::string> r;
        for (const auto* d : b.getDataFields())
            if (!r.empty() || d->getName() == "input")
                r.push_back(d->getName());
        return r;
    };
    typedef std::vector<std::string> Names;
    EXPECT_EQ(names(*New<ClosestRejectROIEngine<Vec3dTypes>>()), (Names{"input", "rejectROI", "output"}));
    EXPECT_EQ(names(*New<ClosestKeepNSmallestEngine<Vec3dTypes>>()),
              (Names{"input", "keepNSmallest", "bilateral", "indexPairs", "validPairs", "output"}));
    EXPECT_EQ(names(*New<ClosestKeepPositiveEngine<Vec3dTypes>>()),
              (Names{"input", "indexPairs", "validPairs", "output"}));
    EXPECT_EQ(names(*New<ClosestKeepNegativeEngine<Vec3dTypes>>()),
              (Names{"input", "indexPairs", "validPairs", "output"}));
    // "closests" is missing from the list of names above but still has to be found.
    EXPECT_NE(New<ClosestKeepPositiveEngine<Vec3dTypes>>()->findData("closests"), nullptr);
}
