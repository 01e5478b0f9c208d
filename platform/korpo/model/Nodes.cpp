/*
 * Manages a named list of shared nodes, with lookup and renumbering by id.
 */
#include "korpo/Nodes.h"

#include <stdexcept>

namespace morva {
namespace korpo {

Nodes::Nodes() : m_name("NODES")
{
}

// Clones each node, so moving a node of the new list leaves the source's node in place.
Nodes::Nodes(const Nodes& other) : IdContainer<Node>(), m_name(other.m_name)
{
    m_items.reserve(other.size());
    for (const auto& n : other.m_items)
        m_items.push_back(std::make_shared<Node>(*n));
}

Nodes& Nodes::operator=(const Nodes& other)
{
    if (this == &other)
        return *this;
    clear();
    m_items.reserve(other.size());
    for (const auto& n : other.m_items)
        add(n);
    return *this;
}

Nodes::~Nodes() = default;

void Nodes::clear()
{
    clearItems();
}

// Each node is looked up once by its old id, so a swap such as 1 to 2 and 2 to 1 works. Ids absent
// from the map stay, and the list is then sorted again by id.
void Nodes::convId(const std::unordered_map<Id, Id>& idMap)
{
    for (auto& n : m_items) {
        auto it = idMap.find(n->getId());
        if (it != idMap.end())
            n->setId(it->second);
    }
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const NodePtr& a, const NodePtr& b) { return a->getId() < b->getId(); });
}

Node& Nodes::get(Id id)
{
    auto n = find(id);
    if (!n)
        throw std::out_of_range("korpo: unknown node id " + std::to_string(id));
    return *n;
}

const Node& Nodes::get(Id id) const
{
    return const_cast<Nodes*>(this)->get(id);
}

} // namespace korpo
} // namespace morva
