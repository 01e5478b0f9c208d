#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korpo/Nodes.h"

namespace morva {
namespace korpo {

class FEModel;

// Node coordinates of one model version, compact (ids and coordinates in node order).
// Sized without clearing (SlotAllocator), so that a copy of a million nodes is written, and its
// pages first touched, on the threads.
struct NodeSnapshot
{
    std::vector<Id, SlotAllocator<Id>> ids;
    std::vector<Eigen::Vector3d, SlotAllocator<Eigen::Vector3d>> coords;
    static std::shared_ptr<NodeSnapshot> of(const Nodes& nodes);
    std::size_t size() const { return ids.size(); }
};

// Named versions of a model's node coordinates. The current version lives in the model's own
// nodes; each version also keeps a copy of its coordinates, taken when it was created or last
// left. Switching version stores the live coordinates into the version left and copies the
// chosen version's coordinates into the model's existing node objects (so references to
// nodes stay valid).
class HistoryManager
{
public:
    static const char* const baselineName; // "baseline"

    explicit HistoryManager(FEModel& fem);

    // No version at all (an empty model).
    void clear();
    // One version, named `name`, holding the current coordinates.
    void reset(const std::string& name = baselineName);

    // Adds a version holding the current coordinates and makes it current; the version left
    // keeps the coordinates it was last given. Throws std::runtime_error when the name is
    // empty or taken.
    void addNewHistory(const std::string& name);
    const std::string& getCurrent() const { return m_current; }
    // Version names in the order they were added.
    std::vector<std::string> getHistoryList() const;
    bool isHistory(const std::string& name) const;
    // A usable name built from the proposal: blanks and characters other than letters,
    // digits, '_', '-' and '.' become '_'; an empty proposal becomes "model"; a taken name
    // gets "_1", "_2", ... appended.
    std::string getValidHistoryName(const std::string& proposal) const;
    // Renames the current version; throws std::runtime_error when the name is empty or taken.
    void renameCurrentModel(const std::string& name);
    // Makes the named version current (its coordinates move into the model); throws
    // std::runtime_error for an unknown name.
    void setCurrentModel(const std::string& name);

    // Coordinates stored for a version other than the current one (null for the current one
    // or an unknown name); used by the file writer.
    std::shared_ptr<const NodeSnapshot> storedNodes(const std::string& name) const;
    // Restores the list read from a file: versions in order, each with its stored nodes (null
    // for the current one).
    void restore(const std::vector<std::pair<std::string, std::shared_ptr<NodeSnapshot>>>& versions,
                 const std::string& current);

private:
    struct Version
    {
        std::string name;
        std::shared_ptr<NodeSnapshot> nodes;
    };
    Version* find(const std::string& name);
    FEModel& m_fem;
    std::vector<Version> m_versions;
    std::string m_current;
};

} // namespace korpo
} // namespace morva
