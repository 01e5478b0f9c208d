#pragma once

#include "sofa/simulation/Simulation.h"

namespace sofa {
namespace simulation {
namespace graph {

/// The simulation over directed acyclic graphs of nodes.
class DAGSimulation : public Simulation
{
};

} // namespace graph
} // namespace simulation
} // namespace sofa
