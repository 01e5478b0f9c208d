/*
 * Describes rigid bodies for simulation code: a coordinate pairs a position with a rotation, and a
 * derivative pairs a linear with an angular vector. The two differ in size because the rotation is
 * stored as a quaternion, while its rate of change needs three values. The stream operators fix
 * the text order, and StdRigid3Types gathers the types under common names so that templates can
 * take them as one parameter.
 */
#pragma once

#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/Quater.h"
#include "sofa/helper/vector.h"

#include <istream>
#include <ostream>
#include <string>
#include <type_traits>

namespace sofa {
namespace defaulttype {

/// Position and orientation of a rigid body.
template <class Real>
class RigidCoord3
{
public:
    typedef Vec<3, Real> Pos;
    typedef helper::Quater<Real> Rot;
    typedef Real value_type;
    // Three position values plus four quaternion values.
    enum { total_size = 7, spatial_dimensions = 3 };

    RigidCoord3() = default;
    RigidCoord3(const Pos& c, const Rot& o) : center(c), orientation(o) {}

    Pos& getCenter() { return center; }
    const Pos& getCenter() const { return center; }
    Rot& getOrientation() { return orientation; }
    const Rot& getOrientation() const { return orientation; }

    /// World position of a point given in the body's frame.
    Pos pointToParent(const Pos& p) const { return orientation.rotate(p) + center; }

    bool operator==(const RigidCoord3& o) const { return center == o.center && orientation == o.orientation; }
    bool operator!=(const RigidCoord3& o) const { return !(*this == o); }

    Pos center;
    Rot orientation;
};

/// Linear and angular velocity (or displacement) of a rigid body.
template <class Real>
class RigidDeriv3
{
public:
    typedef Vec<3, Real> Pos;
    typedef Real value_type;
    enum { total_size = 6, spatial_dimensions = 3 };

    // Both vectors start at zero, since Vec's default constructor fills them.
    RigidDeriv3() = default;
    RigidDeriv3(const Pos& v, const Pos& w) : vCenter(v), vOrientation(w) {}

    Pos& getVCenter() { return vCenter; }
    const Pos& getVCenter() const { return vCenter; }
    Pos& getVOrientation() { return vOrientation; }
    const Pos& getVOrientation() const { return vOrientation; }

    bool operator==(const RigidDeriv3& o) const { return vCenter == o.vCenter && vOrientation == o.vOrientation; }

    Pos vCenter;
    Pos vOrientation;
};

template <class Real>
std::ostream& operator<<(std::ostream& os, const RigidCoord3<Real>& c)
{
    // Writes the position first, then the orientation; the matching read operator expects the same
    // order.
    return os << c.center << ' ' << c.orientation;
}
template <class Real>
std::istream& operator>>(std::istream& is, RigidCoord3<Real>& c)
{
    // Reads straight into c, so the centre is already replaced if reading the orientation then
    // fails.
    return is >> c.center >> c.orientation;
}
template <class Real>
std::ostream& operator<<(std::ostream& os, const RigidDeriv3<Real>& d)
{
    return os << d.vCenter << ' ' << d.vOrientation;
}
template <class Real>
std::istream& operator>>(std::istream& is, RigidDeriv3<Real>& d)
{
    // Linear part first: "1 0 0 0 0 2" means velocity (1, 0, 0) and angular velocity (0, 0, 2).
    return is >> d.vCenter >> d.vOrientation;
}

/// Data-type bundle of three-dimensional rigid bodies ("Rigid3d", "Rigid3f").
template <class TReal>
class StdRigid3Types
{
public:
    typedef TReal Real;
    typedef RigidCoord3<Real> Coord;
    typedef RigidDeriv3<Real> Deriv;
    typedef typename Coord::Pos CPos;
    typedef typename Coord::Rot CRot;
    typedef helper::vector<Coord> VecCoord;
    typedef helper::vector<Deriv> VecDeriv;
    typedef helper::vector<Real> VecReal;
    enum { spatial_dimensions = 3, coord_total_size = 7, deriv_total_size = 6 };

    // Only float yields "Rigid3f"; every other Real reports "Rigid3d".
    static const char* Name() { return std::is_same<Real, float>::value ? "Rigid3f" : "Rigid3d"; }
};

typedef StdRigid3Types<double> Rigid3dTypes;
typedef StdRigid3Types<float> Rigid3fTypes;
// Code that names no precision gets double.
typedef Rigid3dTypes Rigid3Types;

} // namespace defaulttype
} // namespace sofa
