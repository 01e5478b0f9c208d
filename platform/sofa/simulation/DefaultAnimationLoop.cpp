/*
 * Advances the simulation by one step for the node that holds the loop and everything below it.
 * Mappings are applied first so that the solvers start from up-to-date mapped states, and again
 * afterwards so that those states follow the new solution.
 */
#include "sofa/simulation/DefaultAnimationLoop.h"
#include "sofa/component/odesolver/EulerImplicitSolver.h"
#include "sofa/core/BaseMapping.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/simulation/Node.h"

namespace sofa {
namespace simulation {

namespace {
void applyMappings(Node* root)
{
    std::vector<core::BaseMapping*> mappings;
    root->getObjects(mappings, Node::SearchDown);
    for (auto* m : mappings) {
        m->apply();
        m->applyJ();
    }
}
} // namespace

void DefaultAnimationLoop::step(const core::ExecParams*, double dt)
{
    // Without a node as context there is nothing to search, and the step does nothing.
    auto* node = dynamic_cast<Node*>(getContext());
    if (!node)
        return;
    applyMappings(node);
    std::vector<component::odesolver::EulerImplicitSolver*> solvers;
    node->getObjects(solvers, Node::SearchDown);
    for (auto* s : solvers)
        s->solve(dt);
    applyMappings(node);
}

int DefaultAnimationLoopClass =
    core::RegisterObject("Simulation loop: mappings, then each time integrator, then mappings again")
        .add<DefaultAnimationLoop>(true);

} // namespace simulation
} // namespace sofa
