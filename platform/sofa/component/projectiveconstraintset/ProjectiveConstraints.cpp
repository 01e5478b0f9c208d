/*
 * Drives chosen points to given positions, and registers this constraint together with
 * FixedConstraint for 3D vector states. The solver calls the projections: projectPosition() writes
 * the imposed coordinates, while projectResponse() and projectVelocity() reset the entries of the
 * listed points so that the solve does not move them.
 */
#include "sofa/component/projectiveconstraintset/FixedConstraint.h"
#include "sofa/component/projectiveconstraintset/PrescribedPositionConstraint.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/helper/logging/Messaging.h"

namespace sofa {
namespace component {
namespace projectiveconstraintset {

template <class DataTypes>
PrescribedPositionConstraint<DataTypes>::PrescribedPositionConstraint()
    : d_indices(this->initData(&d_indices, "indices", "Indices of the driven points")),
      d_positions(this->initData(&d_positions, "positions", "Positions given to the driven points, in order"))
{
}

template <class DataTypes>
void PrescribedPositionConstraint<DataTypes>::init()
{
    Inherit1::init();
    const std::size_t n = d_indices.getValue().size(), p = d_positions.getValue().size();
    // A mismatch is only reported; projectPosition() recomputes the common length itself.
    if (n != p)
        msg_warning(this) << n << " indices but " << p << " positions: only the first " << std::min(n, p)
                          << " points are driven";
}

template <class DataTypes>
void PrescribedPositionConstraint<DataTypes>::projectResponse(VecDeriv& dx) const
{
    for (unsigned int i : d_indices.getValue())
        if (i < dx.size())
            dx[i] = typename DataTypes::Deriv();
}

template <class DataTypes>
void PrescribedPositionConstraint<DataTypes>::projectVelocity(VecDeriv& v) const
{
    projectResponse(v);
}

template <class DataTypes>
void PrescribedPositionConstraint<DataTypes>::projectPosition(VecCoord& x) const
{
    // Indices and positions pair up by rank: indices 4 and 7 with positions a and b give x[4] = a
    // and x[7] = b. If an index is repeated, the last position wins.
    const auto& idx = d_indices.getValue();
    const auto& pos = d_positions.getValue();
    const std::size_t n = std::min(idx.size(), pos.size());
    for (std::size_t k = 0; k < n; ++k)
        if (idx[k] < x.size())
            x[idx[k]] = pos[k];
}

template class FixedConstraint<defaulttype::Vec3dTypes>;
// Needed because the member templates are defined in this source file.
template class PrescribedPositionConstraint<defaulttype::Vec3dTypes>;

int FixedConstraintClass = core::RegisterObject("Attach given particles to their initial positions")
                               .add<FixedConstraint<defaulttype::Vec3dTypes>>(true);
int PrescribedPositionConstraintClass =
    core::RegisterObject("Move given particles to given positions (for instance points carried by a rigid body)")
        .add<PrescribedPositionConstraint<defaulttype::Vec3dTypes>>(true);

} // namespace projectiveconstraintset
} // namespace component
} // namespace sofa
