#pragma once

#include "sofa/core/behavior/BaseAnimationLoop.h"

namespace sofa {
namespace simulation {

/// The usual step of a scene: carried states are brought up to date (every mapping of the graph,
/// parents first, so that points carried by frames that controllers moved follow them), every
/// `EulerImplicitSolver` of the graph integrates its node, in graph order, and the mappings are
/// applied again so that carried states show the result.
class DefaultAnimationLoop : public core::behavior::BaseAnimationLoop
{
    SOFA_CLASS(DefaultAnimationLoop, core::behavior::BaseAnimationLoop)
public:
    void step(const core::ExecParams* params, double dt) override;
};

} // namespace simulation
} // namespace sofa
