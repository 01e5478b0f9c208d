/*
 * Gives a four-float vector named channels and preset colours, adding no data of its own: r, g, b
 * and a are elements 0 to 3. These constructors and accessors do not clamp values.
 */
#pragma once

#include "sofa/defaulttype/Vec.h"

namespace sofa {
namespace helper {
namespace types {

/// Colour with red, green, blue and alpha in [0, 1]; text form "r g b a".
class RGBAColor : public defaulttype::Vec<4, float>
{
public:
    // A default colour is opaque white, not zeros.
    RGBAColor() : defaulttype::Vec<4, float>(1.f, 1.f, 1.f, 1.f) {}
    RGBAColor(float r, float g, float b, float a) : defaulttype::Vec<4, float>(r, g, b, a) {}
    // Left implicit so that a plain Vec<4, float> converts wherever a colour is expected.
    RGBAColor(const defaulttype::Vec<4, float>& v) : defaulttype::Vec<4, float>(v) {}

    // Returns a reference, so `c.r() = 0.5f` changes element 0.
    float& r() { return (*this)[0]; }
    float& g() { return (*this)[1]; }
    float& b() { return (*this)[2]; }
    float& a() { return (*this)[3]; }
    float r() const { return (*this)[0]; }
    float g() const { return (*this)[1]; }
    float b() const { return (*this)[2]; }
    float a() const { return (*this)[3]; }

    static RGBAColor white() { return RGBAColor(1, 1, 1, 1); }
    static RGBAColor red() { return RGBAColor(1, 0, 0, 1); }
    static RGBAColor green() { return RGBAColor(0, 1, 0, 1); }
    static RGBAColor blue() { return RGBAColor(0, 0, 1, 1); }
    static RGBAColor yellow() { return RGBAColor(1, 1, 0, 1); }
};

} // namespace types
} // namespace helper

namespace defaulttype {
typedef helper::types::RGBAColor RGBAColor;
} // namespace defaulttype
} // namespace sofa
