#pragma once

// Used only inside the core's sources: the scripting plugin's holder, which the core links.
#include "sofa/python/PyRef.h"

namespace morva {

using PyRef = sofa::python::PyRef;

} // namespace morva
