/*
 * Collects control point coordinates, adding to the caller's list the current positions of the
 * chosen nodes first, then the points stored directly as coordinates.
 */
#include "korpo/GenericControlPoint.h"

#include "korpo/FEModel.h"

namespace morva {
namespace korpo {

void GenericControlPoint::getCoordControlPoint(const FEModel& fem, std::vector<Eigen::Vector3d>& out) const
{
    out.reserve(out.size() + getNbControlPt());
    for (Id n : m_nodes)
        out.push_back(fem.getNode(n).get());
    out.insert(out.end(), m_points.begin(), m_points.end());
}

void GenericControlPoint::clear()
{
    m_nodes.clear();
    m_points.clear();
}

} // namespace korpo
} // namespace morva
