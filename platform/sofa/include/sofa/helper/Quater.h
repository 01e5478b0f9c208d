/*
 * Represents 3D rotations as quaternions and converts them to and from axis-angle and 3x3 matrix
 * form. Vectors are rotated through the matrix built by toMatrix, and inverse rotation conjugates
 * first, so both rely on unit length. The component constructor, element writes and stream input
 * store values as given; callers with unnormalized data must call normalize themselves.
 */
#pragma once

#include "sofa/defaulttype/Vec.h"

#include <cmath>
#include <istream>
#include <ostream>

namespace sofa {
namespace helper {

/// Unit quaternion stored in the framework's component order: x, y, z, then w.
template <class Real>
class Quater
{
public:
    typedef defaulttype::Vec<3, Real> Vec3;

    Quater() : m_q{0, 0, 0, 1} {}
    Quater(Real x, Real y, Real z, Real w) : m_q{x, y, z, w} {}

    static Quater identity() { return Quater(); }

    Real& operator[](int i) { return m_q[i]; }
    const Real& operator[](int i) const { return m_q[i]; }

    /// Rotation of `angle` radians about `axis` (need not be unit).
    static Quater axisToQuat(Vec3 axis, Real angle)
    {
        // An axis that cannot be normalized gives the identity. Otherwise a half turn about z has
        // s = sin(90°) = 1 and yields (0, 0, 1, 0).
        if (!axis.normalize())
            return Quater();
        const Real s = std::sin(angle / 2);
        return Quater(axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2));
    }

    // Hamilton product, which does not commute: (a * b).rotate(v) equals a.rotate(b.rotate(v)), so
    // the right operand acts first.
    Quater operator*(const Quater& b) const
    {
        const Quater& a = *this;
        return Quater(a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                      a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
                      a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0],
                      a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]);
    }

    // Negating the vector part gives the conjugate, which equals the inverse only at unit length.
    Quater inverse() const { return Quater(-m_q[0], -m_q[1], -m_q[2], m_q[3]); }

    void normalize()
    {
        const Real n = std::sqrt(m_q[0] * m_q[0] + m_q[1] * m_q[1] + m_q[2] * m_q[2] + m_q[3] * m_q[3]);
        // A zero quaternion stays zero instead of being divided by zero.
        if (n > 0)
            for (Real& c : m_q)
                c /= n;
    }

    Vec3 rotate(const Vec3& v) const
    {
        Real m[3][3];
        toMatrix(m);
        return Vec3(m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
                    m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]);
    }
    Vec3 inverseRotate(const Vec3& v) const { return inverse().rotate(v); }

    /// Rotation matrix of this (unit) quaternion.
    void toMatrix(Real m[3][3]) const
    {
        const Real x = m_q[0], y = m_q[1], z = m_q[2], w = m_q[3];
        // Entries are m[row][column] for column vectors. A quarter turn about z, (0, 0, 0.707,
        // 0.707), gives m[1][0] = 1 and m[0][1] = -1, so x maps to y.
        m[0][0] = 1 - 2 * (y * y + z * z);
        m[0][1] = 2 * (x * y - z * w);
        m[0][2] = 2 * (x * z + y * w);
        m[1][0] = 2 * (x * y + z * w);
        m[1][1] = 1 - 2 * (x * x + z * z);
        m[1][2] = 2 * (y * z - x * w);
        m[2][0] = 2 * (x * z - y * w);
        m[2][1] = 2 * (y * z + x * w);
        m[2][2] = 1 - 2 * (x * x + y * y);
    }

    /// Quaternion of a rotation matrix (Shepperd's method, stable for every rotation).
    void fromMatrix(const Real m[3][3])
    {
        const Real tr = m[0][0] + m[1][1] + m[2][2];
        // The trace equals 4w² - 1, so here s = 4w exceeds 2 and is a sound divisor. The other
        // branches divide by four times the largest of x, y and z, since w may be zero: a half
        // turn about x has diagonal (1, -1, -1), trace -1, s = 4 and result (1, 0, 0, 0).
        if (tr > 0) {
            const Real s = std::sqrt(tr + 1) * 2;
            m_q = {(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, s / 4};
        } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
            const Real s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
            m_q = {s / 4, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s};
        } else if (m[1][1] > m[2][2]) {
            const Real s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
            m_q = {(m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s};
        } else {
            const Real s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
            m_q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4, (m[1][0] - m[0][1]) / s};
        }
        // Removes the length error left by rounding or a slightly non-orthogonal matrix.
        normalize();
    }

    // Compares components exactly, so q and -q differ here although they describe the same
    // rotation.
    bool operator==(const Quater& o) const { return m_q == o.m_q; }
    bool operator!=(const Quater& o) const { return !(*this == o); }

private:
    std::array<Real, 4> m_q;
};

template <class Real>
std::ostream& operator<<(std::ostream& os, const Quater<Real>& q)
{
    return os << q[0] << ' ' << q[1] << ' ' << q[2] << ' ' << q[3];
}

template <class Real>
std::istream& operator>>(std::istream& is, Quater<Real>& q)
{
    // Parsing into a local array leaves q unchanged unless all four numbers are read.
    Real c[4];
    if (is >> c[0] >> c[1] >> c[2] >> c[3])
        q = Quater<Real>(c[0], c[1], c[2], c[3]);
    return is;
}

} // namespace helper

namespace defaulttype {
typedef helper::Quater<double> Quatd;
typedef helper::Quater<float> Quatf;
typedef Quatd Quat;
} // namespace defaulttype
} // namespace sofa
