/*
 * Builds the affine map that carries a component's points from source to target, then applies it.
 * A setter fills the transform from two frames or from the parent's transform; the other methods
 * read it. A child copies what it needs from its parent when it is set, so the parent must be set
 * first.
 */
#include "bodygauge/ComponentTransformation.h"

#include "kriging/KrigingMorvaInterface.h"

#include <vtkPolyData.h>

#include <Eigen/SVD>

namespace morva::anthropometricmodel {

ComponentTransformation::ComponentTransformation() : m_kriging(std::make_shared<KrigingMorvaInterface>())
{
    reset();
}

void ComponentTransformation::reset()
{
    m_transform.setIdentity();
    m_kriging->reset();
}

Eigen::Matrix3d ComponentTransformation::scaling(const Eigen::Vector3d& scale)
{
    // A factor of 0 means no scaling on that axis: (0, 1.2, 0) gives the diagonal (1, 1.2, 1),
    // which keeps the map invertible.
    Eigen::Vector3d s = scale;
    for (int i = 0; i < 3; ++i)
        if (s[i] == 0.0)
            s[i] = 1.0;
    return s.asDiagonal();
}

Eigen::Matrix3d ComponentTransformation::rotationFactor(const Eigen::Matrix3d& linear)
{
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(linear, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d u = svd.matrixU();
    const Eigen::Matrix3d v = svd.matrixV();
    // A reflection in the linear part would make the factor mirror the child: keep it proper.
    if ((u * v.transpose()).determinant() < 0.0)
        u.col(2) = -u.col(2);
    return u * v.transpose();
}

void ComponentTransformation::setFromFrames(const Frame& target, const Eigen::Vector3d& scale, const Frame& source)
{
    reset();
    m_type = 0;
    Frame s = Frame::Identity();
    s.linear() = scaling(scale);
    m_transform = target * s * source.inverse(Eigen::Affine);
}

void ComponentTransformation::setFromParent(const ComponentTransformation& parent, const Eigen::Vector3d& scale,
                                            const Frame& local)
{
    reset();
    m_type = 0;
    const Eigen::Vector3d o = local.translation();
    Frame s = Frame::Identity();
    s.linear() = scaling(scale);
    Frame r = Frame::Identity();
    r.linear() = rotationFactor(parent.m_transform.linear());
    // Read from the right: into the local frame, scale there, back out, then turn about the origin
    // o and move o to where the parent carries it. The parent's scaling thus shifts the child
    // without stretching it.
    m_transform = Eigen::Translation3d(parent.m_transform * o) * r * Eigen::Translation3d(-o) * local * s *
                  local.inverse(Eigen::Affine);
}

Matrix3X ComponentTransformation::apply(const Matrix3X& points) const
{
    if (m_type != 0)
        return Matrix3X(3, 0);
    return (m_transform.linear() * points).colwise() + m_transform.translation();
}

Matrix3X ComponentTransformation::targetFrameCoordinates(const Matrix3X& points, const Frame& local) const
{
    const Eigen::Matrix3d r = rotationFactor(m_transform.linear());
    const Eigen::Matrix3d linear = r * local.linear();
    // The frame sits where the transformation carries the frame's origin.
    const Eigen::Vector3d origin = m_transform * local.translation();
    // The transpose stands in for the inverse, which holds only while local's linear part is
    // orthonormal. Scaling stays visible in the result because only the rotation is undone.
    return linear.transpose() * (points.colwise() - origin);
}

} // namespace morva::anthropometricmodel
