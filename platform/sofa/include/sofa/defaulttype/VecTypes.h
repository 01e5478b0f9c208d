#pragma once

#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/vector.h"

#include <string>
#include <type_traits>

namespace sofa {
namespace defaulttype {

/// Bundle of the types a component templated on "data types" works with:
/// coordinates, derivatives, reals and their vectors, plus the scene name of the bundle.
template <class TCoord, class TDeriv, class TReal = typename TCoord::value_type>
class StdVectorTypes
{
public:
    typedef TCoord Coord;
    typedef TDeriv Deriv;
    typedef TReal Real;
    typedef helper::vector<Coord> VecCoord;
    typedef helper::vector<Deriv> VecDeriv;
    typedef helper::vector<Real> VecReal;
    enum { spatial_dimensions = Coord::spatial_dimensions };
    enum { coord_total_size = Coord::total_size };
    enum { deriv_total_size = Deriv::total_size };

    /// Scene name: "Vec" + dimension + 'd' for double or 'f' for float ("Vec3d", "Vec1d", "Vec3f").
    static const char* Name()
    {
        static const std::string name = std::string("Vec") + std::to_string(int(Coord::total_size)) +
                                        (std::is_same<Real, float>::value ? "f" : "d");
        return name.c_str();
    }

    static Coord interpolate(const helper::vector<Coord>& a, const helper::vector<Real>& w)
    {
        Coord c;
        for (std::size_t i = 0; i < a.size() && i < w.size(); ++i)
            c += a[i] * w[i];
        return c;
    }
};

typedef StdVectorTypes<Vec3d, Vec3d, double> Vec3dTypes;
typedef StdVectorTypes<Vec2d, Vec2d, double> Vec2dTypes;
typedef StdVectorTypes<Vec1d, Vec1d, double> Vec1dTypes;
typedef StdVectorTypes<Vec6d, Vec6d, double> Vec6dTypes;
typedef StdVectorTypes<Vec3f, Vec3f, float> Vec3fTypes;
typedef StdVectorTypes<Vec2f, Vec2f, float> Vec2fTypes;
typedef StdVectorTypes<Vec1f, Vec1f, float> Vec1fTypes;
typedef Vec3dTypes Vec3Types;
typedef Vec1dTypes Vec1Types;

} // namespace defaulttype
} // namespace sofa
