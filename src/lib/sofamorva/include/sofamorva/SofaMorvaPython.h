#pragma once

namespace sofaMorva {

// Adds the module "SofaMorva" to the running interpreter's modules (nothing when no interpreter
// runs). Functions: hasProject(), entityNames(), isBone(name), joints() (name, entity1, entity2,
// frame origin, frame axes x, y, z as lists), parameter(module, key). Errors raise RuntimeError.
void addPythonModule();

} // namespace sofaMorva
