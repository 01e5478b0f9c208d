#pragma once

#include "bodygauge/AnthropoTypes.h"

#include <memory>

namespace morva {
class KrigingMorvaInterface;
}

namespace morva::anthropometricmodel {

/// The target transformation of a component: the map from its source geometry to its target
/// geometry. Only the affine kind (0) is ever built; the kriging holder is kept for the other
/// kinds and is shared by copies.
class ComponentTransformation
{
public:
    ComponentTransformation();

    std::uint32_t type() const { return m_type; }
    const Frame& transform() const { return m_transform; }

    /// Identity transform, kriging holder reset; the kind stays.
    void reset();

    /// W·S·M⁻¹: a source point expressed in M, scaled along M's axes, placed by W.
    void setFromFrames(const Frame& target, const Eigen::Vector3d& scale, const Frame& source);

    /// Tr(P·o)·R(P)·Tr(−o)·L·S·L⁻¹ with o the origin of L and R(P) the rotation factor of the
    /// parent's linear part: the component is scaled along its own axes about its origin, turned
    /// with its parent and carried along by it. The rotation factor (not the whole linear part)
    /// keeps the parent's scaling off the child's shape; the child's own dimensions scale it.
    void setFromParent(const ComponentTransformation& parent, const Eigen::Vector3d& scale, const Frame& local);

    /// Kind 0: every column transformed; other kinds: no columns.
    Matrix3X apply(const Matrix3X& points) const;

    /// The points expressed in the frame that follows this transformation: linear part R(T)·L,
    /// origin T·o (o the origin of L). That frame is rigid, so its rigid inverse is exact; the
    /// whole linear part with a general inverse would undo the scaling and give back the source
    /// measures.
    Matrix3X targetFrameCoordinates(const Matrix3X& points, const Frame& local) const;
    /// Same operation under the name the scripting side uses.
    Matrix3X applyInFrame(const Matrix3X& points, const Frame& local) const
    {
        return targetFrameCoordinates(points, local);
    }

    /// Rotation factor of a linear map (polar decomposition by SVD), a proper rotation.
    static Eigen::Matrix3d rotationFactor(const Eigen::Matrix3d& linear);
    /// diag(s) with every component equal to 0 counted as 1.
    static Eigen::Matrix3d scaling(const Eigen::Vector3d& scale);

    KrigingMorvaInterface& kriging() const { return *m_kriging; }

private:
    std::uint32_t m_type = 0;
    Frame m_transform = Frame::Identity();
    std::shared_ptr<KrigingMorvaInterface> m_kriging;
};

} // namespace morva::anthropometricmodel
