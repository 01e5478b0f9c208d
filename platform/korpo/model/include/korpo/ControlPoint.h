/*
 * Holds the coordinates that a set of control points should reach, with the name of the subset
 * they belong to. The points are expressed in the inherited length unit, and unit conversion
 * rescales them in place.
 */
#pragma once

#include <vector>

#include <Eigen/Core>

#include "korpo/AbstractTarget.h"

namespace morva {
namespace korpo {

// Target coordinates of a control-point set, point i for point i of the source set.
class ControlPoint : public AbstractTarget
{
public:
    ControlPoint() = default;
    explicit ControlPoint(std::string name) : AbstractTarget(std::move(name)) {}
    std::string type() const override { return "ControlPoint"; }
    void convertToUnit(units::Length u) override;

    const std::string& getSubsetName() const { return m_subset; }
    void setSubsetName(const std::string& s) { m_subset = s; }
    const std::vector<Eigen::Vector3d>& getValue() const { return m_value; }
    // Direct edits must be in the current length unit, since nothing converts them.
    std::vector<Eigen::Vector3d>& getValue() { return m_value; }
    void setValue(const std::vector<Eigen::Vector3d>& v) { m_value = v; }

    // Units are compared, not converted: 10 mm and 1 cm count as different.
    bool operator==(const ControlPoint& o) const
    {
        return m_name == o.m_name && m_unit == o.m_unit && m_subset == o.m_subset && m_value == o.m_value;
    }

private:
    std::string m_subset;
    std::vector<Eigen::Vector3d> m_value;
};

} // namespace korpo
} // namespace morva
