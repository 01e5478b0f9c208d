#pragma once

#include <memory>

#include <Eigen/Core>

#include "korpo/IdGenerator.h"

namespace morva {
namespace korpo {

// A finite-element node: an id and its coordinates in the model's length unit.
// Copies keep the id and the coordinates.
class Node : public IdGenerator<Node>
{
public:
    // A node at the origin with a fresh id.
    Node();
    Node(Id id, double x, double y, double z);
    Node(Id id, const Eigen::Vector3d& coord);
    // For bulk readers, which then call IdGenerator<Node>::counted once for the batch.
    Node(BatchCounted tag, Id id, double x, double y, double z) : IdGenerator(tag), m_id(id), m_coord(x, y, z) {}
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;

    Id getId() const { return m_id; }
    void setId(Id id);

    double& getCoordX() { return m_coord[0]; }
    double& getCoordY() { return m_coord[1]; }
    double& getCoordZ() { return m_coord[2]; }
    const double& getCoordX() const { return m_coord[0]; }
    const double& getCoordY() const { return m_coord[1]; }
    const double& getCoordZ() const { return m_coord[2]; }

    const Eigen::Vector3d& get() const { return m_coord; }
    Eigen::Vector3d& get() { return m_coord; }
    void setCoord(double x, double y, double z) { m_coord = Eigen::Vector3d(x, y, z); }
    void setCoord(const Eigen::Vector3d& c) { m_coord = c; }

    bool operator==(const Node& other) const { return m_id == other.m_id && m_coord == other.m_coord; }

private:
    Id m_id;
    Eigen::Vector3d m_coord;
};

using NodePtr = std::shared_ptr<Node>;

} // namespace korpo
} // namespace morva
