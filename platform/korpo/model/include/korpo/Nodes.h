#pragma once

#include <string>
#include <unordered_map>

#include "korpo/IdContainer.h"
#include "korpo/Node.h"

namespace morva {
namespace korpo {

// The node container of a finite-element model, named "NODES": sorted by node id, one node a
// id (see IdContainer for insertion). Copy-constructing makes a new node object for every node
// (deep copy); assigning empties the target and then shares the source's node objects.
class Nodes : public IdContainer<Node>
{
public:
    Nodes();
    Nodes(const Nodes& other);
    Nodes(Nodes&&) noexcept = default;
    Nodes& operator=(const Nodes& other);
    Nodes& operator=(Nodes&&) noexcept = default;

    // Renumbers every node through the map (ids missing from the map stay) and re-sorts the
    // nodes by id, keeping the relative order of equal ids.
    virtual void convId(const std::unordered_map<Id, Id>& idMap);
    virtual ~Nodes();
    virtual void clear();

    const std::string& name() const { return m_name; }

    // The node of that id; throws std::out_of_range naming the id when absent.
    Node& get(Id id);
    const Node& get(Id id) const;

private:
    std::string m_name;
};

} // namespace korpo
} // namespace morva
