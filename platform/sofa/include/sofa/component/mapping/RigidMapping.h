#pragma once

#include "sofa/core/Mapping.h"
#include "sofa/defaulttype/RigidTypes.h"
#include "sofa/defaulttype/VecTypes.h"

namespace sofa {
namespace component {
namespace mapping {

/// Points carried by one rigid frame: out[i] = center + orientation.rotate(points[i]). "points"
/// holds the points in the frame; when the scene leaves it unset, `init` takes them from the
/// output state's positions, seen from the frame's pose at that time. "index" picks the frame of
/// the input state.
class RigidMapping : public core::Mapping<defaulttype::Rigid3dTypes, defaulttype::Vec3dTypes>
{
public:
    SOFA_CLASS(RigidMapping, SOFA_TEMPLATE2(core::Mapping, defaulttype::Rigid3dTypes, defaulttype::Vec3dTypes))
    typedef defaulttype::Vec3d Vec3d;
    typedef helper::vector<Vec3d> VecVec3d;

    RigidMapping();

    void init() override;
    void apply(const core::MechanicalParams* mparams, OutDataVecCoord& out, const InDataVecCoord& in) override;
    void applyJ(const core::MechanicalParams* mparams, OutDataVecDeriv& out, const InDataVecDeriv& in) override;
    void applyJT(const core::MechanicalParams* mparams, InDataVecDeriv& out, const OutDataVecDeriv& in) override;

    static std::string templateName(const RigidMapping* = nullptr) { return "Rigid3d,Vec3d"; }

    Data<VecVec3d> d_points;
    Data<unsigned int> d_index;

private:
    /// The frame used, or null (with an error) when "index" is out of range.
    const defaulttype::Rigid3dTypes::Coord* frame(const defaulttype::Rigid3dTypes::VecCoord& in) const;
};

} // namespace mapping
} // namespace component
} // namespace sofa
