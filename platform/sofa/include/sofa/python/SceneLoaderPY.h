#pragma once

#include "sofa/simulation/SceneLoaderFactory.h"

namespace sofa {
namespace simulation {

/// Python scenes: the script runs as a module and its `createScene(rootNode)` builds the graph
/// under a new root named "root".
class SceneLoaderPY : public SceneLoader
{
public:
    std::vector<std::string> getExtensions() const override { return {"py", "pyscn"}; }
    std::string getFileTypeDesc() const override { return "Python scenes"; }
    Node::SPtr load(const std::string& filename) override;
};

} // namespace simulation
} // namespace sofa
