#pragma once

#include <Eigen/Core>

#include "korpo/BaseMetadata.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

class FEModel;

// A named anatomical point defined on nodes: one node (POINT), the centre of the sphere
// best fitting at least four nodes (SPHERE), or the mean of its nodes (BARYCENTER). The nodes
// are the landmark's own node ids followed by the nodes of its node groups. A SPHERE whose nodes
// lie on a plane, or on a cap so flat that the fitted radius exceeds maxSphereRadiusBySpread
// times the nodes' largest distance from their mean, is placed at the mean.
class Landmark : public BaseMetadata
{
public:
    enum Type : int { POINT = 0, SPHERE = 1, BARYCENTER = 2 };
    static constexpr double maxSphereRadiusBySpread = 10.0;

    Landmark() = default;
    explicit Landmark(std::string name, Type type = POINT) : BaseMetadata(std::move(name)), type(type) {}

    Type type = POINT;

    const VId& get_node() const { return m_nodes; }
    const VId& get_groupNode() const { return m_groupNodes; }
    void setNodes(const VId& nodes) { m_nodes = nodes; }
    void setGroupNodes(const VId& groups) { m_groupNodes = groups; }
    // All defining node ids (own nodes, then group nodes), possibly with repeats.
    VId getAllNodes(const FEModel& fem) const;

    // Current position on the model. Throws std::runtime_error naming the landmark when it has
    // no node, or std::out_of_range for an unknown node.
    Eigen::Vector3d position(const FEModel& fem) const;

    static const char* typeToStr(Type t);
    // POINT for unknown text.
    static Type strToType(const std::string& s);

    bool sameContent(const Landmark& o) const
    {
        return m_name == o.m_name && type == o.type && m_nodes == o.m_nodes && m_groupNodes == o.m_groupNodes;
    }

private:
    VId m_nodes;
    VId m_groupNodes;
};

} // namespace korpo
} // namespace morva
