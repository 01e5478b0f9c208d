#pragma once

#include "sofa/core/ExecParams.h"
#include "sofa/core/objectmodel/BaseObject.h"

namespace sofa {
namespace core {
namespace behavior {

/// What one animation step of a scene does; placed at the root, it is called by the simulation.
class BaseAnimationLoop : public objectmodel::BaseObject
{
    SOFA_CLASS(BaseAnimationLoop, objectmodel::BaseObject)
public:
    virtual void step(const ExecParams* params, double dt) = 0;
};

} // namespace behavior
} // namespace core
} // namespace sofa
