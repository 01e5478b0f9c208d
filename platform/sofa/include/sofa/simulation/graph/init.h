#pragma once

namespace sofa {
namespace simulation {
namespace graph {

/// Starts the graph simulation module (scene loaders); call before loading scenes.
void init();
bool isInitialized();
/// Ends it: the current simulation is released. Nothing of the graph module may be used after.
void cleanup();
bool isCleanedUp();

} // namespace graph
} // namespace simulation
} // namespace sofa
