/*
 * Keeps named versions of a model's node coordinates and switches the live model between them. The
 * live nodes belong to the current version, whose stored snapshot may therefore lag behind; it is
 * refreshed when setCurrentModel leaves that version. Snapshots hold ids and coordinates only, so
 * elements are the same for all versions. Names are unique, as lookups go by name.
 */
#include "korpo/HistoryManager.h"

#include <cctype>
#include <stdexcept>

#include "korpo/FEModel.h"
#include "korpo/Parallel.h"

namespace morva {
namespace korpo {

const char* const HistoryManager::baselineName = "baseline";

HistoryManager::HistoryManager(FEModel& fem) : m_fem(fem)
{
}

void HistoryManager::clear()
{
    m_versions.clear();
    m_current.clear();
}

// Forgets all versions and starts again with one, taken from the live nodes and made current.
void HistoryManager::reset(const std::string& name)
{
    m_versions.clear();
    m_versions.push_back({name, NodeSnapshot::of(m_fem.getNodes())});
    m_current = name;
}

HistoryManager::Version* HistoryManager::find(const std::string& name)
{
    for (auto& v : m_versions)
        if (v.name == name)
            return &v;
    return nullptr;
}

bool HistoryManager::isHistory(const std::string& name) const
{
    return const_cast<HistoryManager*>(this)->find(name) != nullptr;
}

void HistoryManager::addNewHistory(const std::string& name)
{
    if (name.empty())
        throw std::runtime_error("korpo: a model version needs a name");
    if (isHistory(name))
        throw std::runtime_error("korpo: a model version named \"" + name + "\" already exists");
    // The version left keeps the coordinates it was last given, so that "save as new version"
    // after a deformation leaves the original untouched.
    m_versions.push_back({name, NodeSnapshot::of(m_fem.getNodes())});
    m_current = name;
}

std::vector<std::string> HistoryManager::getHistoryList() const
{
    std::vector<std::string> out;
    for (const auto& v : m_versions)
        out.push_back(v.name);
    return out;
}

// Trims blanks at both ends, replaces other characters than letters, digits, "_", "-" and "." by
// "_", then adds a number if the name is taken: " my run " gives "my_run", or "my_run_1" if that
// exists.
std::string HistoryManager::getValidHistoryName(const std::string& proposal) const
{
    std::string base;
    std::size_t b = proposal.find_first_not_of(" \t\r\n");
    std::size_t e = proposal.find_last_not_of(" \t\r\n");
    if (b != std::string::npos)
        base = proposal.substr(b, e - b + 1);
    for (char& c : base)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            c = '_';
    if (base.empty())
        base = "model";
    if (!isHistory(base))
        return base;
    for (unsigned i = 1;; ++i) {
        std::string candidate = base + "_" + std::to_string(i);
        if (!isHistory(candidate))
            return candidate;
    }
}

void HistoryManager::renameCurrentModel(const std::string& name)
{
    if (name.empty())
        throw std::runtime_error("korpo: a model version needs a name");
    Version* cur = find(m_current);
    if (!cur)
        throw std::runtime_error("korpo: no current model version to rename");
    // Tested before the duplicate check, which would otherwise reject the current name as already
    // existing.
    if (name == m_current)
        return;
    if (isHistory(name))
        throw std::runtime_error("korpo: a model version named \"" + name + "\" already exists");
    cur->name = name;
    m_current = name;
}

void HistoryManager::setCurrentModel(const std::string& name)
{
    Version* target = find(name);
    if (!target)
        throw std::runtime_error("korpo: no model version named \"" + name + "\"");
    if (name == m_current)
        return;
    Version* cur = find(m_current);
    std::shared_ptr<NodeSnapshot> incoming = target->nodes;
    // The live coordinates are saved before they are overwritten below; edits made in the version
    // being left would be lost otherwise.
    if (cur)
        cur->nodes = NodeSnapshot::of(m_fem.getNodes());
    if (incoming) {
        Nodes& live = m_fem.getNodes();
        // With equal node counts, index i is tried first and accepted only if the id agrees, which
        // spares a search per node. Otherwise the node is found by id, or added if the model lacks
        // it. Live nodes absent from the snapshot keep their coordinates.
        const bool sameOrder = live.size() == incoming->size();
        for (std::size_t i = 0; i < incoming->size(); ++i) {
            const Id id = incoming->ids[i];
            if (sameOrder && live[i]->getId() == id)
                live[i]->setCoord(incoming->coords[i]);
            else if (auto node = live.find(id))
                node->setCoord(incoming->coords[i]);
            else
                live.add(std::make_shared<Node>(id, incoming->coords[i]));
        }
    }
    m_current = name;
    m_fem.updateVTKRepresentation();
}

std::shared_ptr<NodeSnapshot> NodeSnapshot::of(const Nodes& nodes)
{
    auto s = std::make_shared<NodeSnapshot>();
    // Both arrays get their full size before the threads start, so each thread writes only its own
    // range and nothing is reallocated meanwhile.
    s->ids.resize(nodes.size());
    s->coords.resize(nodes.size());
    // a copy of every node at each read and version change: on the threads
    Parallel::each(nodes.size(), 1 << 15, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            s->ids[i] = nodes[i]->getId();
            s->coords[i] = nodes[i]->get();
        }
    });
    return s;
}

// Null for the current version tells the caller to read the live nodes; an unknown name gives null
// too.
std::shared_ptr<const NodeSnapshot> HistoryManager::storedNodes(const std::string& name) const
{
    if (name == m_current)
        return nullptr;
    for (const auto& v : m_versions)
        if (v.name == name)
            return v.nodes;
    return nullptr;
}

// The model must already hold the current version's coordinates: that version, and any passed
// without a snapshot, is stored as a copy of the live nodes.
void HistoryManager::restore(const std::vector<std::pair<std::string, std::shared_ptr<NodeSnapshot>>>& versions,
                             const std::string& current)
{
    m_versions.clear();
    for (const auto& v : versions)
        m_versions.push_back(
            {v.first, v.first == current || !v.second ? NodeSnapshot::of(m_fem.getNodes()) : v.second});
    m_current = current;
}

} // namespace korpo
} // namespace morva
