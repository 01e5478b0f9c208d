/*
 * Sets up the fields common to force fields: by default a component acts as a stiffness, not a
 * compliance, and has no Rayleigh stiffness damping.
 */
#include "sofa/core/behavior/ForceField.h"

namespace sofa {
namespace core {
namespace behavior {

BaseForceField::BaseForceField()
    : isCompliance(initData(&isCompliance, false, "isCompliance",
                            "Consider the component as a compliance, else as a stiffness")),
      rayleighStiffness(initData(&rayleighStiffness, SReal(0), "rayleighStiffness",
                                 "Rayleigh damping - stiffness matrix coefficient"))
{
}

} // namespace behavior
} // namespace core
} // namespace sofa
