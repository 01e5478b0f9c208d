#pragma once

#include "sofa/core/behavior/ForceField.h"
#include "sofa/core/topology/Topology.h"
#include "sofa/defaulttype/VecTypes.h"

#include <Eigen/Core>

#include <vector>

namespace sofa {
namespace component {
namespace forcefield {

/// Linear elastic tetrahedra in a frame that turns with each element (the rotation is the polar
/// part of the element's deformation gradient), so that large rotations cost no energy. Rest
/// shapes come from the state's rest positions at `init`. The stiffness used by implicit solvers
/// is that of the rotated linear element (the change of the rotation is left out), which keeps it
/// symmetric and negative definite.
class TetrahedronFEMForceField : public core::behavior::ForceField<defaulttype::Vec3dTypes>
{
public:
    SOFA_CLASS(TetrahedronFEMForceField, core::behavior::ForceField<defaulttype::Vec3dTypes>)
    typedef core::topology::Topology::SeqTetrahedra SeqTetrahedra;
    using Inherit1::addDForce;
    using Inherit1::addForce;
    using Inherit1::getPotentialEnergy;

    TetrahedronFEMForceField();

    void init() override;
    void reinit() override;
    void addForce(const core::MechanicalParams* mparams, DataVecDeriv& f, const DataVecCoord& x,
                  const DataVecDeriv& v) override;
    void addDForce(const core::MechanicalParams* mparams, DataVecDeriv& df, const DataVecDeriv& dx) override;
    SReal getPotentialEnergy(const core::MechanicalParams* mparams, const DataVecCoord& x) const override;

    /// Number of elements with a usable rest shape (others, flat or inverted at rest, are left out
    /// with a warning at `init`).
    std::size_t getNbActiveElements() const { return m_elements.size(); }

    static std::string templateName(const TetrahedronFEMForceField* = nullptr) { return "Vec3d"; }

    Data<SeqTetrahedra> d_tetrahedra;
    Data<SReal> d_youngModulus;
    Data<SReal> d_poissonRatio;

private:
    struct Element
    {
        std::array<unsigned int, 4> v;
        Eigen::Matrix3d restInverse; // inverse of the rest edge matrix
        double volume;
        Eigen::Matrix3d rotation; // from the last force computation
    };
    Eigen::Matrix3d edgeMatrix(const VecCoord& x, const Element& e) const;
    Eigen::Matrix3d stress(const Eigen::Matrix3d& strain) const;

    std::vector<Element> m_elements;
    double m_lambda = 0, m_mu = 0;
};

} // namespace forcefield
} // namespace component
} // namespace sofa
