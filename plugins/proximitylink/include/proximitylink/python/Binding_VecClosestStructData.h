#pragma once

// Python.h must come first: it sets feature macros for the system headers.
#include <Python.h>

/// "Sofa.VecClosestStructData": a "closests" Data seen from scene scripts, with the attributes
/// "isPlane", "dist", "u", "n" and "indexWeights" (one list entry per record).
extern "C" PyTypeObject VecClosestStructData_PyTypeObject;

namespace sofa {
namespace component {

/// Adds the type to the module "Sofa" and binds it to "closests" Data, once per process; does
/// nothing when the scripting plugin has not made its module.
void addVecClosestStructDataType();

} // namespace component
} // namespace sofa
