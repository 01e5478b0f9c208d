// Scaling-parameter targets applied to a model's finite-element parameters: all or nothing.
#include "bodyresizespec/BodyResizeSpec.h"

#include "TestHelpers.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/KorpoParameter.h"
#include "korpo/Metadata.h"
#include "korpo/TargetList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace morva;
using Values = std::vector<double>;

// Parameters 1 and 2 hold three thicknesses each, parameter 3 one density. Descriptions:
// "Shell" -> thickness of 1 and 2, "Bone" -> density of 3, "Broken" -> thickness of 1 and 99.
void makeModel(korpo::HumanBodyModel& model)
{
    model.fem().setParametersValue(1, "thickness", {1.0, 2.0, 3.0});
    model.fem().setParametersValue(2, "thickness", {4.0, 5.0, 6.0});
    model.fem().setParametersValue(3, "density", {1.5});
    // Registers a description: targets refer to it by name, and it supplies the field and the
    // parameter ids to scale.
    auto describe = [&](const std::string& name, const std::string& field, korpo::VId ids) {
        korpo::KorpoParameter p(name);
        p.setSource(field);
        p.setParameterIds(ids);
        model.metadata().addKorpoParameter(p);
    };
    describe("Shell", "thickness", {1, 2});
    describe("Bone", "density", {3});
    // Parameter 99 is never given values, so this description can be registered here and fails
    // only when a target uses it.
    describe("Broken", "thickness", {1, 99});
}

// Reads all three parameters back, so a comparison also catches a change to one that the target
// does not name.
std::map<korpo::Id, Values> valuesOf(const korpo::HumanBodyModel& model)
{
    return {{1, model.fem().getFEModelParameter(1).get("thickness")},
            {2, model.fem().getFEModelParameter(2).get("thickness")},
            {3, model.fem().getFEModelParameter(3).get("density")}};
}

struct Case
{
    const char* what;
    // A list of pairs keeps the order of the targets, which matters in the rows where a valid
    // target comes before a bad one.
    std::vector<std::pair<std::string, Values>> targets;
    std::string error; // empty: applies
    std::map<korpo::Id, Values> expected;
};

// The values makeModel sets; the two must be changed together.
const std::map<korpo::Id, Values> unchanged{{1, {1, 2, 3}}, {2, {4, 5, 6}}, {3, {1.5}}};

// One factor scales every value; otherwise there must be one factor for each value, and the same
// list serves each parameter described: 1, 10, 0.5 turns 1 2 3 into 1 20 1.5 and 4 5 6 into 4 50
// 3. Two factors for three values are refused. Where a valid Bone target precedes the bad one, a
// density of 1.5 instead of 3 shows that it left no trace. With 1e308 the first value stays finite
// but 2 * 1e308 overflows, so parameter 1 is reported.
const Case cases[] = {
    {"one factor scales every value", {{"Shell", {2.0}}}, "", {{1, {2, 4, 6}}, {2, {8, 10, 12}}, {3, {1.5}}}},
    {"one factor a value", {{"Shell", {1.0, 10.0, 0.5}}}, "", {{1, {1, 20, 1.5}}, {2, {4, 50, 3}}, {3, {1.5}}}},
    {"targets in turn", {{"Bone", {2.0}}, {"Shell", {0.5}}}, "", {{1, {0.5, 1, 1.5}}, {2, {2, 2.5, 3}}, {3, {3.0}}}},
    {"no target", {}, "", unchanged},
    {"unknown description after a valid one",
     {{"Bone", {2.0}}, {"Leg", {2.0}}},
     "ScalingParameter: Leg: not exists in metadata of the project.\n",
     unchanged},
    {"factor count fits no rule after a valid one",
     {{"Bone", {2.0}}, {"Shell", {2.0, 3.0}}},
     "ScalingParameter: Shell: number of scliang factors is not consistent with number of parameter values.\n",
     unchanged},
    {"no factor for parameters with values",
     {{"Shell", {}}},
     "ScalingParameter: Shell: number of scliang factors is not consistent with number of parameter values.\n",
     unchanged},
    {"description lists a missing parameter",
     {{"Broken", {2.0}}},
     "ScalingParameter: Broken: parameter 99 does not exist in the model.\n",
     unchanged},
    // A factor that is not finite would write nan or inf into the model (and its exported deck).
    {"nan factor after a valid target",
     {{"Bone", {2.0}}, {"Shell", {1.0, std::nan(""), 1.0}}},
     "ScalingParameter: Shell: scaling factor nan is not a finite number.\n",
     unchanged},
    {"infinite factor",
     {{"Bone", {-HUGE_VAL}}},
     "ScalingParameter: Bone: scaling factor -inf is not a finite number.\n",
     unchanged},
    {"finite factor, overflowing value",
     {{"Bone", {2.0}}, {"Shell", {1e308}}},
     "ScalingParameter: Shell: scaling parameter 1 gives a value that is not finite.\n",
     unchanged},
    {"zero and negative factors are applied",
     {{"Bone", {0.0}}, {"Shell", {-1.0}}},
     "",
     {{1, {-1, -2, -3}}, {2, {-4, -5, -6}}, {3, {0.0}}}},
};

TEST(ScalingParameter, TargetTable)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        korpo::HumanBodyModel model;
        makeModel(model);
        korpo::TargetList targets;
        for (const auto& [name, factors] : c.targets) {
            korpo::ScalingParameterTarget t(name);
            t.setValue(factors);
            targets.add(t);
        }
        // Wrapped so that the same call can run under either check below.
        auto apply = [&] { bodyresizespec::applyScalingParameterTarget(model, targets); };
        if (c.error.empty())
            EXPECT_NO_THROW(apply());
        else
            EXPECT_EQ(morva::test::thrownMessage(apply), c.error);
        // Checked after success and refusal alike. Exact comparison works because the expected
        // values are all represented exactly as doubles.
        EXPECT_EQ(valuesOf(model), c.expected);
    }
}

} // namespace
