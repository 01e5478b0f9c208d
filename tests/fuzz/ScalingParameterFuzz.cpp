// Scaling-parameter targets read from mutated target files and applied to a small model: the
// application is all or nothing, and no parameter value it leaves is not finite.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include "bodyresizespec/BodyResizeSpec.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/KorpoParameter.h"
#include "korpo/Metadata.h"
#include "korpo/TargetList.h"

#include <cmath>

using namespace morva;
using korpofuzz::fault;

namespace {

// Two parameters of different shape: id 1 holds two thickness values, id 2 a single density, so a
// target can meet a list as well as a lone number.
void makeModel(korpo::HumanBodyModel& model)
{
    model.fem().setParametersValue(1, "thickness", {1.0, 2.0});
    model.fem().setParametersValue(2, "density", {1.5});
    for (const auto& [name, field, id] :
         {std::make_tuple("Skin_thickness", "thickness", 1u), std::make_tuple("Bone_density", "density", 2u)}) {
        // The name is what the metadata lists; source and id lead to the stored values, so both
        // must match those set above, as "Skin_thickness" does with "thickness" of id 1.
        korpo::KorpoParameter p(name);
        p.setSource(field);
        p.setParameterIds({id});
        model.metadata().addKorpoParameter(p);
    }
}

// Flattens the model to one list in fixed order, {1.0, 2.0, 1.5} when fresh, so two states compare
// with one !=.
std::vector<double> values(const korpo::HumanBodyModel& model)
{
    std::vector<double> out = model.fem().getFEModelParameter(1).get("thickness");
    out.push_back(model.fem().getFEModelParameter(2).get("density").at(0));
    return out;
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    korpo::TargetList targets;
    // A refused file throws out of here, before any model exists.
    targets.read(korpofuzz::Scratch::get().put("targets.mtt", data, size));
    for (const auto& t : targets.scalingParameter)
        for (double f : t.getValue())
            if (!std::isfinite(f))
                fault("a scaling factor that is not finite was read");
    korpo::HumanBodyModel model;
    makeModel(model);
    // Taken before the application, as the catch below needs the untouched values.
    const std::vector<double> before = values(model);
    try {
        bodyresizespec::applyScalingParameterTarget(model, targets);
    } catch (const std::runtime_error&) {
        // Compared exactly: even one of the three values altered before the throw counts as a
        // change.
        if (values(model) != before)
            fault("a refused application changed the model");
        throw;
    }
    // Finite factors alone do not settle this, since arithmetic on large finite doubles can
    // overflow to infinity.
    for (double v : values(model))
        if (!std::isfinite(v))
            fault("a parameter value that is not finite was left");
    return 0;
}
