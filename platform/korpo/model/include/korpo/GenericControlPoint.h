#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

#include "korpo/Types.h"

namespace morva {
namespace korpo {

class FEModel;

using ControlPt3dCont = std::vector<Eigen::Vector3d>;

// A named set of control points: points on model nodes (followed as the model moves) and
// explicit points (fixed coordinates). Points are numbered node points first.
class GenericControlPoint
{
public:
    GenericControlPoint() = default;
    explicit GenericControlPoint(std::string name) : m_name(std::move(name)) {}
    GenericControlPoint(std::string name, const VId& nodeIds) : m_name(std::move(name)), m_nodes(nodeIds) {}
    virtual ~GenericControlPoint() = default;

    const std::string& name() const { return m_name; }
    void setName(const std::string& n) { m_name = n; }

    const VId& getGroupNodeId() const { return m_nodes; }
    void setGroupNodeId(const VId& ids) { m_nodes = ids; }
    void addNodeId(Id id) { m_nodes.push_back(id); }

    ControlPt3dCont& getControlPt3dCont() { return m_points; }
    const ControlPt3dCont& getControlPt3dCont() const { return m_points; }

    unsigned getNbControlPt() const { return unsigned(m_nodes.size() + m_points.size()); }
    // Appends the coordinates of every point, in point order, evaluated on the model.
    // Throws std::out_of_range for a node the model does not hold.
    void getCoordControlPoint(const FEModel& fem, std::vector<Eigen::Vector3d>& out) const;

    // Removes every point (node and explicit).
    virtual void clear();

    bool sameContent(const GenericControlPoint& o) const
    {
        return m_name == o.m_name && m_nodes == o.m_nodes && m_points == o.m_points;
    }

protected:
    std::string m_name;
    VId m_nodes;
    ControlPt3dCont m_points;
};

} // namespace korpo
} // namespace morva
