/*
 * Stores the vectors of one set of degrees of freedom as Data and hands them out by identifier
 * through write. The position vector decides the size: getSize reads it, and init passes its
 * length to resize, which brings the other vectors and the force mask to the same length. A caller
 * that changes the length of one vector through write has to call resize itself to keep the rest
 * in step.
 */
#pragma once

#include "sofa/core/behavior/MechanicalState.h"
#include "sofa/defaulttype/RigidTypes.h"
#include "sofa/defaulttype/VecTypes.h"

namespace sofa {
namespace component {
namespace container {

/// The state component of scenes: "position", "velocity", "force", "rest_position", "derivX".
/// `init` gives every vector the size of "position" and copies it into an unset "rest_position".
template <class DataTypes>
class MechanicalObject : public core::behavior::MechanicalState<DataTypes>
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(MechanicalObject, DataTypes), SOFA_TEMPLATE(core::behavior::MechanicalState, DataTypes))
    typedef typename DataTypes::VecCoord VecCoord;
    typedef typename DataTypes::VecDeriv VecDeriv;

    MechanicalObject()
        : x(this->initData(&x, "position", "position coordinates of the degrees of freedom")),
          v(this->initData(&v, "velocity", "velocity coordinates of the degrees of freedom")),
          f(this->initData(&f, "force", "force vector of the degrees of freedom")),
          x0(this->initData(&x0, "rest_position", "rest position coordinates of the degrees of freedom")),
          dx(this->initData(&dx, "derivX", "dx vector of the degrees of freedom"))
    {
    }

    void init() override
    {
        Inherit1::init();
        // A rest position given by the scene keeps its values, but the resize below fits it to the
        // positions: 3 rest entries against 4 positions become 4.
        if (!x0.isSet())
            x0.setValue(x.getValue());
        resize(x.getValue().size());
    }

    std::size_t getSize() const override { return x.getValue().size(); }
    void resize(std::size_t n) override
    {
        resizeData(x, n);
        resizeData(x0, n);
        resizeData(v, n);
        resizeData(f, n);
        resizeData(dx, n);
        this->forceMask.resize(n);
    }

    // Every identifier other than position yields the rest position.
    Data<VecCoord>* write(core::VecCoordId id) override { return id == core::VecCoordId::position ? &x : &x0; }
    Data<VecDeriv>* write(core::VecDerivId id) override
    {
        switch (id) {
        case core::VecDerivId::velocity:
            return &v;
        case core::VecDerivId::force:
            return &f;
        // Any identifier besides velocity and force ends here.
        default:
            return &dx;
        }
    }

    Data<VecCoord> x;
    Data<VecDeriv> v;
    Data<VecDeriv> f;
    Data<VecCoord> x0;
    Data<VecDeriv> dx;

private:
    template <class V>
    static void resizeData(Data<V>& d, std::size_t n)
    {
        // Leaves early because an edit marks the Data as changed even when the length stays the
        // same, which would make dependent values be recomputed for nothing.
        if (d.getValue().size() == n)
            return;
        d.beginEdit()->resize(n);
        d.endEdit();
    }
};

extern template class MechanicalObject<defaulttype::Vec3dTypes>;
extern template class MechanicalObject<defaulttype::Vec1dTypes>;
extern template class MechanicalObject<defaulttype::Vec3fTypes>;
extern template class MechanicalObject<defaulttype::Rigid3dTypes>;

} // namespace container
} // namespace component
} // namespace sofa
