/*
 * Sets a node's id and coordinates: default nodes draw a fresh id, while explicit ids are reported
 * through seeId().
 */
#include "korpo/Node.h"

namespace morva {
namespace korpo {

Node::Node() : m_id(nextId()), m_coord(0, 0, 0)
{
}

Node::Node(Id id, double x, double y, double z) : m_id(id), m_coord(x, y, z)
{
    seeId(id);
}

Node::Node(Id id, const Eigen::Vector3d& coord) : m_id(id), m_coord(coord)
{
    seeId(id);
}

void Node::setId(Id id)
{
    m_id = id;
    seeId(id);
}

} // namespace korpo
} // namespace morva
