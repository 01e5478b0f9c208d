#include "korpo/Landmark.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <Eigen/Dense>

#include "korpo/FEModel.h"

namespace morva {
namespace korpo {

VId Landmark::getAllNodes(const FEModel& fem) const
{
    VId out = m_nodes;
    for (Id g : m_groupNodes) {
        const VId& n = fem.getGroupNode(g).get();
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

Eigen::Vector3d Landmark::position(const FEModel& fem) const
{
    const VId nodes = getAllNodes(fem);
    if (nodes.empty())
        throw std::runtime_error("korpo: landmark " + m_name + " has no node");
    if (type == POINT)
        return fem.getNode(nodes.front()).get();
    Eigen::Vector3d mean(0, 0, 0);
    for (Id n : nodes)
        mean += fem.getNode(n).get();
    mean /= double(nodes.size());
    if (type == BARYCENTER || nodes.size() < 4)
        return mean;
    // Least-squares sphere: |p|^2 = 2 p.c + k, solved around the mean for conditioning.
    Eigen::MatrixXd a(nodes.size(), 4);
    Eigen::VectorXd b(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Eigen::Vector3d p = fem.getNode(nodes[i]).get() - mean;
        a.row(Eigen::Index(i)) << 2 * p.x(), 2 * p.y(), 2 * p.z(), 1.0;
        b(Eigen::Index(i)) = p.squaredNorm();
    }
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
    if (qr.rank() < 4)
        return mean; // nodes on a plane or a line: no sphere, the mean is the best centre
    const Eigen::Vector4d x = qr.solve(b);
    // Nodes on a nearly flat patch fit a huge sphere whose centre swings by metres when a node
    // moves by a fraction of a millimetre: a cap that narrow locates no centre, so it counts as flat.
    double spread = 0.0;
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        spread = std::max(spread, 0.5 * a.row(i).head<3>().norm());
    const double radius = std::sqrt(std::max(0.0, x.head<3>().squaredNorm() + x[3]));
    if (!std::isfinite(radius) || radius > maxSphereRadiusBySpread * spread)
        return mean;
    return mean + x.head<3>();
}

const char* Landmark::typeToStr(Type t)
{
    switch (t) {
    case SPHERE:
        return "SPHERE";
    case BARYCENTER:
        return "BARYCENTER";
    default:
        return "POINT";
    }
}

Landmark::Type Landmark::strToType(const std::string& s)
{
    if (s == "SPHERE")
        return SPHERE;
    if (s == "BARYCENTER")
        return BARYCENTER;
    return POINT;
}

} // namespace korpo
} // namespace morva
