/*
 * Gives every degree of freedom the same mass and derives inertia, weight and energies from it.
 * All these computations go through getVertexMass(), so the choice between a total mass and a
 * per-vertex mass is made in one place. Weight and potential energy read gravity from the root
 * node at each call, so a change there takes effect at the next one.
 */
#include "sofa/component/mass/UniformMass.h"
#include "sofa/core/ObjectFactory.h"

namespace sofa {
namespace component {
namespace mass {

template <class DataTypes>
UniformMass<DataTypes>::UniformMass()
    : d_vertexMass(this->initData(&d_vertexMass, SReal(1), "vertexMass", "mass of each degree of freedom")),
      d_totalMass(this->initData(&d_totalMass, SReal(0), "totalMass",
                                 "mass of the whole state, shared out evenly (used when positive)"))
{
}

namespace {
// Gravity is a property of the whole scene: the root's.
defaulttype::Vec3d sceneGravity(const core::objectmodel::BaseContext* context)
{
    const auto* node = dynamic_cast<const simulation::Node*>(context);
    return node ? node->getRoot()->gravity_.getValue() : defaulttype::Vec3d();
}
} // namespace

// A total of 6 over 3 points gives 2 each. Without a state, or with an empty one, the per-vertex
// value is used, which also avoids dividing by zero.
template <class DataTypes>
SReal UniformMass<DataTypes>::getVertexMass() const
{
    const SReal total = d_totalMass.getValue();
    const std::size_t n = this->mstate ? this->mstate->getSize() : 0;
    if (total > 0 && n > 0)
        return total / SReal(n);
    return d_vertexMass.getValue();
}

template <class DataTypes>
void UniformMass<DataTypes>::addMDx(VecDeriv& res, const VecDeriv& dx, SReal factor) const
{
    const SReal m = getVertexMass() * factor;
    // Entries beyond the shorter vector are left alone.
    const std::size_t n = std::min(res.size(), dx.size());
    for (std::size_t i = 0; i < n; ++i)
        res[i] += dx[i] * m;
}

template <class DataTypes>
SReal UniformMass<DataTypes>::getKineticEnergy(const VecDeriv& v) const
{
    SReal e = 0;
    for (const auto& vi : v)
        e += vi * vi;
    return 0.5 * getVertexMass() * e;
}

template <class DataTypes>
void UniformMass<DataTypes>::addForce(const core::MechanicalParams*, DataVecDeriv& f, const DataVecCoord&,
                                      const DataVecDeriv&)
{
    const defaulttype::Vec3d g = sceneGravity(this->getContext());
    if (g.norm2() == 0)
        return;
    typename DataTypes::Deriv w;
    // Gravity has three components, so the loop is bounded by both sizes.
    for (std::size_t k = 0; k < w.size() && k < 3; ++k)
        w[k] = g[k] * getVertexMass();
    helper::WriteAccessor<DataVecDeriv> fa(f);
    for (auto& fi : fa.wref())
        fi += w;
}

// Sums -m g.x: with g = (0,-10,0), a mass of 3 and a point at height 2, the result is 60. The zero
// level is the origin.
template <class DataTypes>
SReal UniformMass<DataTypes>::getPotentialEnergy(const core::MechanicalParams*, const DataVecCoord& x) const
{
    const defaulttype::Vec3d g = sceneGravity(this->getContext());
    SReal e = 0;
    for (const auto& xi : x.getValue())
        for (std::size_t k = 0; k < xi.size() && k < 3; ++k)
            e -= xi[k] * g[k];
    return e * getVertexMass();
}

// The members are defined in this source file, so this instantiation is what makes them available
// to other units.
template class UniformMass<defaulttype::Vec3dTypes>;

int UniformMassClass =
    core::RegisterObject("Define the same mass for all the particles").add<UniformMass<defaulttype::Vec3dTypes>>(true);

} // namespace mass
} // namespace component
} // namespace sofa
