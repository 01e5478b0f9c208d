/*
 * Computes the elastic forces of a tetrahedral mesh with a linear material law, measured in a
 * frame that follows each element's rotation so that large turns cause no false strain. reinit()
 * turns the tetrahedra and rest positions into elements holding an inverse rest shape and a
 * volume. addForce() then derives the deformation from the current positions, stores each
 * element's rotation and adds the forces. addDForce() reuses that rotation for the change of
 * force, so it belongs after an addForce() at the same positions. getPotentialEnergy() works out
 * its own rotation and leaves the elements unchanged.
 */
#include "sofa/component/forcefield/TetrahedronFEMForceField.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/helper/logging/Messaging.h"

#include <Eigen/LU>
#include <Eigen/SVD>

namespace sofa {
namespace component {
namespace forcefield {

namespace {
Eigen::Vector3d toEigen(const defaulttype::Vec3d& v)
{
    return Eigen::Vector3d(v[0], v[1], v[2]);
}

// The rotation nearest to F (its polar part), a proper rotation even when F is inverted.
Eigen::Matrix3d polarRotation(const Eigen::Matrix3d& F)
{
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(F, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d U = svd.matrixU();
    const Eigen::Matrix3d V = svd.matrixV();
    // The singular values come in decreasing order, so flipping the last column of U turns the
    // reflection into a rotation along the least stretched axis.
    if ((U * V.transpose()).determinant() < 0)
        U.col(2) = -U.col(2);
    return U * V.transpose();
}
} // namespace

TetrahedronFEMForceField::TetrahedronFEMForceField()
    : d_tetrahedra(initData(&d_tetrahedra, "tetrahedra", "List of tetrahedra (four point indices each)")),
      d_youngModulus(initData(&d_youngModulus, SReal(5000), "youngModulus", "Young modulus of the material")),
      d_poissonRatio(initData(&d_poissonRatio, SReal(0.45), "poissonRatio", "Poisson ratio of the material"))
{
}

void TetrahedronFEMForceField::init()
{
    Inherit1::init();
    reinit();
}

void TetrahedronFEMForceField::reinit()
{
    // Cleared first, so that a rejected parameter or an absent state leaves no elements and hence
    // no forces.
    m_elements.clear();
    const double E = d_youngModulus.getValue(), nu = d_poissonRatio.getValue();
    // The negated comparisons also reject NaN. At nu = 0.5 the factor 1 - 2 * nu in the divisor of
    // m_lambda would be zero.
    if (!(nu > -1.0 && nu < 0.5) || !(E > 0)) {
        msg_error(this) << "youngModulus must be positive and poissonRatio within (-1, 0.5)";
        return;
    }
    // With the defaults 5000 and 0.45 this gives 2250 / 0.145, about 15517, and m_mu is 5000 /
    // 2.9, about 1724.
    m_lambda = E * nu / ((1 + nu) * (1 - 2 * nu));
    m_mu = E / (2 * (1 + nu));
    if (!mstate) {
        msg_error(this) << "no mechanical state";
        return;
    }
    const VecCoord& x0 = mstate->read(core::VecCoordId::restPosition)->getValue();
    std::size_t skipped = 0;
    for (const auto& t : d_tetrahedra.getValue()) {
        Element e;
        e.v = {t[0], t[1], t[2], t[3]};
        bool inRange = true;
        for (unsigned int i : e.v)
            inRange = inRange && i < x0.size();
        if (!inRange) {
            ++skipped;
            continue;
        }
        const Eigen::Matrix3d Dm = edgeMatrix(x0, e);
        const double det = Dm.determinant();
        // The determinant is six times the signed volume: the origin and the unit points on x, y
        // and z give 1 and a volume of 1/6, while swapping two points gives -1 and the element is
        // skipped.
        if (!(det > 0)) {
            ++skipped;
            continue;
        }
        e.restInverse = Dm.inverse();
        e.volume = det / 6.0;
        e.rotation.setIdentity();
        m_elements.push_back(e);
    }
    if (skipped)
        msg_warning(this) << skipped << " tetrahedra left out (point index out of range, or flat or inverted at rest)";
}

Eigen::Matrix3d TetrahedronFEMForceField::edgeMatrix(const VecCoord& x, const Element& e) const
{
    Eigen::Matrix3d D;
    const Eigen::Vector3d p0 = toEigen(x[e.v[0]]);
    for (int k = 0; k < 3; ++k)
        D.col(k) = toEigen(x[e.v[k + 1]]) - p0;
    return D;
}

Eigen::Matrix3d TetrahedronFEMForceField::stress(const Eigen::Matrix3d& strain) const
{
    return m_lambda * strain.trace() * Eigen::Matrix3d::Identity() + 2 * m_mu * strain;
}

void TetrahedronFEMForceField::addForce(const core::MechanicalParams*, DataVecDeriv& f, const DataVecCoord& x,
                                        const DataVecDeriv&)
{
    const VecCoord& xs = x.getValue();
    helper::WriteAccessor<DataVecDeriv> fa(f);
    if (fa.size() < xs.size())
        fa.resize(xs.size());
    for (Element& e : m_elements) {
        // The indices were checked against the rest positions only, and x may be shorter.
        if (std::max({e.v[0], e.v[1], e.v[2], e.v[3]}) >= xs.size())
            continue;
        // F maps rest edges to current ones; it is the identity when the element has only been
        // translated.
        const Eigen::Matrix3d F = edgeMatrix(xs, e) * e.restInverse;
        e.rotation = polarRotation(F);
        const Eigen::Matrix3d Fr = e.rotation.transpose() * F;
        const Eigen::Matrix3d strain = 0.5 * (Fr + Fr.transpose()) - Eigen::Matrix3d::Identity();
        // Column k is the force on point k + 1; point 0 takes the negative sum, so the element
        // adds no net force.
        const Eigen::Matrix3d H = -e.volume * e.rotation * stress(strain) * e.restInverse.transpose();
        Eigen::Vector3d f0 = Eigen::Vector3d::Zero();
        for (int k = 0; k < 3; ++k) {
            auto& fk = fa[e.v[k + 1]];
            for (int c = 0; c < 3; ++c)
                fk[c] += H(c, k);
            f0 -= H.col(k);
        }
        for (int c = 0; c < 3; ++c)
            fa[e.v[0]][c] += f0[c];
    }
}

void TetrahedronFEMForceField::addDForce(const core::MechanicalParams* mparams, DataVecDeriv& df,
                                         const DataVecDeriv& dx)
{
    const double kFactor = mparams->kFactorIncludingRayleighDamping(rayleighStiffness.getValue());
    const VecDeriv& d = dx.getValue();
    helper::WriteAccessor<DataVecDeriv> da(df);
    if (da.size() < d.size())
        da.resize(d.size());
    for (const Element& e : m_elements) {
        if (std::max({e.v[0], e.v[1], e.v[2], e.v[3]}) >= d.size())
            continue;
        const Eigen::Matrix3d dF = edgeMatrix(d, e) * e.restInverse;
        const Eigen::Matrix3d dFr = e.rotation.transpose() * dF;
        // No identity is subtracted as in addForce(): this is the change of strain, with the
        // rotation held fixed.
        const Eigen::Matrix3d dStrain = 0.5 * (dFr + dFr.transpose());
        const Eigen::Matrix3d dH = -kFactor * e.volume * e.rotation * stress(dStrain) * e.restInverse.transpose();
        Eigen::Vector3d d0 = Eigen::Vector3d::Zero();
        for (int k = 0; k < 3; ++k) {
            auto& dk = da[e.v[k + 1]];
            for (int c = 0; c < 3; ++c)
                dk[c] += dH(c, k);
            d0 -= dH.col(k);
        }
        for (int c = 0; c < 3; ++c)
            da[e.v[0]][c] += d0[c];
    }
}

SReal TetrahedronFEMForceField::getPotentialEnergy(const core::MechanicalParams*, const DataVecCoord& x) const
{
    const VecCoord& xs = x.getValue();
    SReal energy = 0;
    for (const Element& e : m_elements) {
        if (std::max({e.v[0], e.v[1], e.v[2], e.v[3]}) >= xs.size())
            continue;
        const Eigen::Matrix3d F = edgeMatrix(xs, e) * e.restInverse;
        const Eigen::Matrix3d Fr = polarRotation(F).transpose() * F;
        const Eigen::Matrix3d strain = 0.5 * (Fr + Fr.transpose()) - Eigen::Matrix3d::Identity();
        // The derivative of this density by the strain is what stress() returns, which keeps
        // energy and forces consistent.
        energy += e.volume * (m_mu * strain.squaredNorm() + 0.5 * m_lambda * strain.trace() * strain.trace());
    }
    return energy;
}

int TetrahedronFEMForceFieldClass =
    core::RegisterObject("Tetrahedral finite elements, linear elastic in a frame that turns with each element")
        .add<TetrahedronFEMForceField>(true);

} // namespace forcefield
} // namespace component
} // namespace sofa
