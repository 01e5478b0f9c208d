/*
 * Carries points along with one frame of a rigid parent. Local coordinates are either given or
 * deduced once in init(), and the other methods start from them: apply() places the points,
 * applyJ() gives their velocities and applyJT() sends their forces back to the frame. They share
 * frame(), which picks the parent frame by index and reports an index out of range.
 */
#include "sofa/component/mapping/RigidMapping.h"
#include "sofa/core/ObjectFactory.h"

namespace sofa {
namespace component {
namespace mapping {

RigidMapping::RigidMapping()
    : d_points(initData(&d_points, "points", "Local coordinates of the points")),
      d_index(initData(&d_index, 0u, "index", "input DOF index"))
{
}

void RigidMapping::init()
{
    Inherit1::init();
    // Points that were set explicitly win over those deduced from the child's current positions.
    if (!ready() || d_points.isSet())
        return;
    const auto& in = fromModel->read(core::VecCoordId::position)->getValue();
    const auto* f = frame(in);
    if (!f)
        return;
    VecVec3d local;
    // Inverse of the placement done in apply(): with centre (1,0,0) and no rotation, a point at
    // (3,0,0) gets the local position (2,0,0).
    for (const Vec3d& p : toModel->read(core::VecCoordId::position)->getValue())
        local.push_back(f->getOrientation().inverseRotate(p - f->getCenter()));
    d_points.setValue(local);
}

const defaulttype::Rigid3dTypes::Coord* RigidMapping::frame(const defaulttype::Rigid3dTypes::VecCoord& in) const
{
    const unsigned int i = d_index.getValue();
    // The pointer refers into the caller's vector, so it holds only while that vector is not
    // resized.
    if (i < in.size())
        return &in[i];
    msg_error(this) << "index " << i << " but the input has " << in.size() << " frames";
    return nullptr;
}

void RigidMapping::apply(const core::MechanicalParams*, OutDataVecCoord& out, const InDataVecCoord& in)
{
    const auto* f = frame(in.getValue());
    if (!f)
        return;
    const VecVec3d& pts = d_points.getValue();
    helper::WriteOnlyAccessor<OutDataVecCoord> o(out);
    o.resize(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i)
        o[i] = f->pointToParent(pts[i]);
}

void RigidMapping::applyJ(const core::MechanicalParams*, OutDataVecDeriv& out, const InDataVecDeriv& in)
{
    const auto& x = fromModel->read(core::VecCoordId::position)->getValue();
    const auto* f = frame(x);
    // frame() checked the index against the positions; the velocity vector has its own size.
    if (!f || d_index.getValue() >= in.getValue().size())
        return;
    const auto& v = in.getValue()[d_index.getValue()];
    const VecVec3d& pts = d_points.getValue();
    helper::WriteOnlyAccessor<OutDataVecDeriv> o(out);
    o.resize(pts.size());
    // Rigid body velocity v + w x arm, the arm being the local point turned to the current
    // orientation.
    for (std::size_t i = 0; i < pts.size(); ++i)
        o[i] = v.getVCenter() + defaulttype::cross(v.getVOrientation(), f->getOrientation().rotate(pts[i]));
}

void RigidMapping::applyJT(const core::MechanicalParams*, InDataVecDeriv& out, const OutDataVecDeriv& in)
{
    const auto& x = fromModel->read(core::VecCoordId::position)->getValue();
    const auto* f = frame(x);
    // Contributions are added to what the parent already holds, hence an accessor that keeps the
    // contents.
    helper::WriteAccessor<InDataVecDeriv> o(out);
    if (!f || d_index.getValue() >= o.size())
        return;
    auto& r = o[d_index.getValue()];
    const VecVec3d& pts = d_points.getValue();
    const auto& forces = in.getValue();
    for (std::size_t i = 0; i < pts.size() && i < forces.size(); ++i) {
        r.getVCenter() += forces[i];
        // Transpose of applyJ(): an arm (1,0,0) with a force (0,1,0) adds the torque (0,0,1).
        r.getVOrientation() += defaulttype::cross(f->getOrientation().rotate(pts[i]), forces[i]);
    }
}

int RigidMappingClass = core::RegisterObject("Set the positions and velocities of points attached to a rigid parent")
                            .add<RigidMapping>(true);

} // namespace mapping
} // namespace component
} // namespace sofa
