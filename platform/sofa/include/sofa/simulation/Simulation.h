#pragma once

#include "sofa/simulation/Node.h"

#include <string>

namespace sofa {
namespace simulation {

/// Builds, loads, initialises, animates and unloads scene graphs.
class Simulation
{
public:
    virtual ~Simulation();

    virtual Node::SPtr createNewGraph(const std::string& name);
    virtual Node::SPtr createNewNode(const std::string& name);

    /// Loads a scene file through the scene loader registered for its extension; null (with an
    /// error message) when no loader fits or the loader fails.
    virtual Node::SPtr load(const std::string& filename);
    /// Initialises the graph (links, `init`, `bwdInit`).
    virtual void init(Node* root);
    /// One step: an animate-begin event, the root's animation loop if it has one, the time
    /// advanced, an animate-end event. A time step of 0 uses the root's own "dt".
    virtual void animate(Node* root, double dt = 0.0);
    virtual void reset(Node* root);
    /// Cleans up every object and empties the graph.
    virtual void unload(Node::SPtr root);
};

/// Makes `s` the current simulation and owns it (deleting the previous one); null clears it.
void setSimulation(Simulation* s);
/// The current simulation, or null.
Simulation* getSimulation();

} // namespace simulation
} // namespace sofa
