#pragma once

namespace morva {
namespace korpo {
class HumanBodyModel;
class TargetList;
} // namespace korpo

namespace bodyresizespec {

// Multiplies the finite-element parameter values that each scaling-parameter target's parameter
// description (model metadata, same name) lists by the target's factors: one factor scales every
// value, otherwise one factor a value. Every target is checked before any value changes: an
// unknown description, an unknown parameter id or a factor count that fits neither rule throws
// std::runtime_error and leaves the model untouched.
void applyScalingParameterTarget(korpo::HumanBodyModel& model, const korpo::TargetList& targets);

} // namespace bodyresizespec
} // namespace morva
