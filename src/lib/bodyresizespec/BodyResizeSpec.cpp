/*
 * Scales finite-element parameter values in place by the factors of the scaling targets, in two
 * passes over the same list. The first pass only reads the model and throws on the first target
 * that does not fit; the second reads the values again, multiplies them and writes them back. Both
 * find the values the same way: the target's name selects a metadata description, which gives the
 * parameter ids and the source to read. The second pass repeats none of the tests, so it must run
 * only after the first has accepted the whole list.
 */
#include "bodyresizespec/BodyResizeSpec.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/KorpoParameter.h"
#include "korpo/Metadata.h"
#include "korpo/TargetList.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace morva {
namespace bodyresizespec {

namespace {

// The message ends with a line feed, which is part of what() for whoever catches it.
[[noreturn]] void refuse(const std::string& name, const std::string& what)
{
    std::ostringstream text;
    text << "ScalingParameter: " << name << ": " << what << std::endl;
    throw std::runtime_error(text.str());
}

// One factor fits any number of values, even none; an empty factor list fits only an empty value
// list. So 1 or 6 factors fit 6 values, 2 do not.
bool factorsFit(const std::vector<double>& factors, const std::vector<double>& values)
{
    return factors.size() == 1 || factors.size() == values.size();
}

// The factor of the value at `i`: the only one, or the one at the same place.
double factorAt(const std::vector<double>& factors, std::size_t i)
{
    return factors.size() == 1 ? factors[0] : factors[i];
}

// Throws for the first target that cannot be applied whole.
void check(const korpo::HumanBodyModel& model, const korpo::ScalingParameterTarget& target)
{
    const std::string& name = target.name();
    for (double factor : target.getValue())
        if (!std::isfinite(factor))
            refuse(name, "scaling factor " + std::to_string(factor) + " is not a finite number.");
    if (!model.metadata().hasKorpoParameter(name))
        refuse(name, "not exists in metadata of the project.");
    const korpo::KorpoParameter description = model.metadata().korpoParameter(name);
    for (korpo::Id id : description.parameterIds()) {
        std::vector<double> values;
        try {
            values = model.fem().getFEModelParameter(id).get(description.source());
        } catch (const std::out_of_range&) {
            // Only std::out_of_range is turned into this message; other exceptions from the lookup
            // pass through unchanged.
            refuse(name, "parameter " + std::to_string(id) + " does not exist in the model.");
        }
        if (!factorsFit(target.getValue(), values))
            refuse(name, "number of scliang factors is not consistent with number of parameter values.");
        // Finite factors can still overflow a value.
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!std::isfinite(values[i] * factorAt(target.getValue(), i)))
                refuse(name, "scaling parameter " + std::to_string(id) + " gives a value that is not finite.");
    }
}

// Needs a target that passed check: factorAt indexes the factors without a bounds test.
void apply(korpo::HumanBodyModel& model, const korpo::ScalingParameterTarget& target)
{
    const korpo::KorpoParameter description = model.metadata().korpoParameter(target.name());
    const std::vector<double>& factors = target.getValue();
    for (korpo::Id id : description.parameterIds()) {
        std::vector<double> values = model.fem().getFEModelParameter(id).get(description.source());
        // Values {2, 4, 6} become {1, 2, 3} with the factor {0.5}, and {2, 8, 3} with {1, 2, 0.5}.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] *= factorAt(factors, i);
        model.fem().setParametersValue(id, description.source(), values);
    }
}

} // namespace

void applyScalingParameterTarget(korpo::HumanBodyModel& model, const korpo::TargetList& targets)
{
    // All or nothing: a script that fixes a bad target and runs again must not scale twice.
    for (const korpo::ScalingParameterTarget& target : targets.scalingParameter)
        check(model, target);
    // Kept apart from the checking loop: with both steps in one loop, a refused target would leave
    // the earlier ones already scaled.
    for (const korpo::ScalingParameterTarget& target : targets.scalingParameter)
        apply(model, target);
}

} // namespace bodyresizespec
} // namespace morva
