#pragma once

#include "sofa/simulation/Node.h"

#include <memory>
#include <string>
#include <vector>

namespace sofa {
namespace simulation {

/// Reads scene files of some extensions into a graph.
class SceneLoader
{
public:
    virtual ~SceneLoader() = default;
    /// Extensions handled, without the dot ("scn", "py").
    virtual std::vector<std::string> getExtensions() const = 0;
    virtual std::string getFileTypeDesc() const = 0;
    bool canLoadFileName(const std::string& filename) const;
    /// The root of the loaded graph, or null when the file cannot be read.
    virtual Node::SPtr load(const std::string& filename) = 0;
};

/// The scene loaders known to the process (the scripting plugin adds the one for scripts).
class SceneLoaderFactory
{
public:
    static SceneLoaderFactory* getInstance();
    /// Loader for a file, by its extension, or null.
    SceneLoader* getEntryFileName(const std::string& filename) const;
    /// Takes ownership; a loader registered later wins for a shared extension.
    SceneLoader* addEntry(std::unique_ptr<SceneLoader> loader);
    std::vector<SceneLoader*> getEntries() const;

private:
    std::vector<std::unique_ptr<SceneLoader>> m_loaders;
};

/// XML scenes: <Node name=".." dt=".."> elements nest, any other element creates the object of
/// that class through the factory with the element's attributes ("template" selects the template).
class SceneLoaderXML : public SceneLoader
{
public:
    std::vector<std::string> getExtensions() const override { return {"scn", "xml"}; }
    std::string getFileTypeDesc() const override { return "Scene files"; }
    Node::SPtr load(const std::string& filename) override;
    /// Builds a graph from XML text.
    static Node::SPtr loadFromMemory(const std::string& xml, const std::string& sourceName = "memory");
};

} // namespace simulation
} // namespace sofa
