#pragma once
// What positioning is judged by, shared by the positioning tests and the positioning benchmark:
// bone turns fitted from node coordinates, and the shape of soft-tissue solids.

#include "korpo/HumanBodyModel.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>

namespace morvatest {

using morva::korpo::HumanBodyModel;
using Coords = std::map<morva::korpo::Id, Eigen::Vector3d>;

inline Coords coordinates(const HumanBodyModel& m, const morva::korpo::VId& ids)
{
    Coords c;
    for (morva::korpo::Id id : ids)
        c[id] = m.fem().getNode(id).get();
    return c;
}

// The rotation taking the points `a` onto `b` best (least squares).
inline Eigen::Matrix3d fittedRotation(const Coords& a, const Coords& b)
{
    Eigen::Vector3d ca = Eigen::Vector3d::Zero(), cb = Eigen::Vector3d::Zero();
    for (const auto& [id, p] : a) {
        ca += p;
        cb += b.at(id);
    }
    ca /= double(a.size());
    cb /= double(a.size());
    Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
    for (const auto& [id, p] : a)
        h += (p - ca) * (b.at(id) - cb).transpose();
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1 : 1;
    return svd.matrixV() * d * svd.matrixU().transpose();
}

struct Quality
{
    double minScaledJacobian = 1;
    double shareBelow03 = 0;
    double minJacobian = 1e300;
    std::size_t inverted = 0; // elements with a corner Jacobian that is not positive
    std::size_t below02 = 0;  // elements whose smallest scaled corner Jacobian is below 0.2
};

// Corner Jacobians of the hexahedra of an entity: the smallest scaled one (edges normalised) and
// the smallest one, and the share of elements whose smallest scaled corner Jacobian is below 0.3.
inline Quality quality(const HumanBodyModel& m, const std::string& entity)
{
    static const int corner[8][4] = {{0, 1, 3, 4}, {1, 2, 0, 5}, {2, 3, 1, 6}, {3, 0, 2, 7},
                                     {4, 7, 5, 0}, {5, 4, 6, 1}, {6, 5, 7, 2}, {7, 6, 4, 3}};
    Quality q;
    std::size_t n = 0, low = 0;
    for (morva::korpo::Id g : m.metadata().entity(entity).get_groupElement3D())
        for (morva::korpo::Id e : m.fem().getGroupElements3D(g)) {
            const morva::korpo::VId& v = m.fem().getElement3D(e).get();
            if (v.size() != 8)
                continue;
            double elementMin = 1;
            bool inverted = false;
            for (const auto& c : corner) {
                const Eigen::Vector3d o = m.fem().getNode(v[c[0]]).get();
                Eigen::Matrix3d j;
                for (int k = 0; k < 3; ++k)
                    j.col(k) = m.fem().getNode(v[c[k + 1]]).get() - o;
                q.minJacobian = std::min(q.minJacobian, j.determinant());
                inverted = inverted || !(j.determinant() > 0);
                for (int k = 0; k < 3; ++k)
                    j.col(k).normalize();
                elementMin = std::min(elementMin, j.determinant());
            }
            q.minScaledJacobian = std::min(q.minScaledJacobian, elementMin);
            if (inverted)
                ++q.inverted;
            if (elementMin < 0.2)
                ++q.below02;
            ++n;
            if (elementMin < 0.3)
                ++low;
        }
    q.shareBelow03 = n ? double(low) / double(n) : 0;
    return q;
}

} // namespace morvatest
