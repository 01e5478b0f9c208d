/*
 * Provides fixed-size vector arithmetic over a std::array, used by the matrix and rigid-body
 * types. The compound operators change the vector in place, and the binary ones copy the left
 * operand and reuse them. Lengths and normalisation are built on the dot product. Element access
 * is unchecked, so indices must stay below N.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <istream>
#include <ostream>
#include <type_traits>

namespace sofa {
namespace defaulttype {

/// Fixed-size vector of N values; the coordinate type of the simulation components.
/// `a * b` between two vectors is their dot product, as scene code expects.
template <int N, typename T>
class Vec
{
public:
    typedef T value_type;
    typedef T Real;
    typedef std::size_t size_type;
    enum { total_size = N, spatial_dimensions = N };

    // Elements start at zero rather than undefined; Mat's product adds into new elements and needs
    // this.
    Vec() { m_elems.fill(T()); }

    // Takes part only when exactly N arithmetic arguments are given and N exceeds 1, so a wrong
    // count fails to compile and copying is not captured. Mixed number types are accepted, as in
    // Vec3d(1, 2.5f, 0), and each is cast to T.
    template <typename... A, typename = std::enable_if_t<sizeof...(A) == N && (N > 1) &&
                                                         (std::is_arithmetic<std::decay_t<A>>::value && ...)>>
    Vec(A... a) : m_elems{{static_cast<T>(a)...}}
    {
    }

    // Explicit, so a plain number never turns into a one-element vector silently.
    template <int M = N, typename = std::enable_if_t<M == 1>>
    explicit Vec(T v)
    {
        m_elems[0] = v;
    }

    // Explicit because the cast can lose information: Vec3d(1.9, -1.9, 0) becomes (1, -1, 0) as
    // Vec3i.
    template <typename T2>
    explicit Vec(const Vec<N, T2>& o)
    {
        for (int i = 0; i < N; ++i)
            m_elems[i] = static_cast<T>(o[i]);
    }

    static constexpr size_type size() { return N; }

    T& operator[](size_type i) { return m_elems[i]; }
    const T& operator[](size_type i) const { return m_elems[i]; }
    T& operator()(size_type i) { return m_elems[i]; }
    const T& operator()(size_type i) const { return m_elems[i]; }

    T& x() { return m_elems[0]; }
    const T& x() const { return m_elems[0]; }
    T& y()
    {
        // Checked only when y() is used, so a one-element Vec still compiles as long as nobody
        // calls it.
        static_assert(N > 1, "no y");
        return m_elems[1];
    }
    const T& y() const
    {
        static_assert(N > 1, "no y");
        return m_elems[1];
    }
    T& z()
    {
        static_assert(N > 2, "no z");
        return m_elems[2];
    }
    const T& z() const
    {
        static_assert(N > 2, "no z");
        return m_elems[2];
    }
    T& w()
    {
        static_assert(N > 3, "no w");
        return m_elems[3];
    }
    const T& w() const
    {
        static_assert(N > 3, "no w");
        return m_elems[3];
    }

    T* data() { return m_elems.data(); }
    const T* data() const { return m_elems.data(); }
    T* ptr() { return m_elems.data(); }
    const T* ptr() const { return m_elems.data(); }
    auto begin() { return m_elems.begin(); }
    auto end() { return m_elems.end(); }
    auto begin() const { return m_elems.begin(); }
    auto end() const { return m_elems.end(); }

    void clear() { m_elems.fill(T()); }
    void fill(T v) { m_elems.fill(v); }
    // Gives every element the same value, not just the first.
    void set(T a) { fill(a); }

    Vec& operator+=(const Vec& o)
    {
        for (int i = 0; i < N; ++i)
            m_elems[i] += o[i];
        return *this;
    }
    Vec& operator-=(const Vec& o)
    {
        for (int i = 0; i < N; ++i)
            m_elems[i] -= o[i];
        return *this;
    }
    // The factor is passed by value, so v *= v[0] stays correct while v[0] itself changes: (2, 3)
    // becomes (4, 6).
    Vec& operator*=(T f)
    {
        for (auto& e : m_elems)
            e *= f;
        return *this;
    }
    // Does not test for a zero divisor; normalize() makes that check before calling it.
    Vec& operator/=(T f)
    {
        for (auto& e : m_elems)
            e /= f;
        return *this;
    }

    Vec operator+(const Vec& o) const
    {
        Vec r(*this);
        r += o;
        return r;
    }
    Vec operator-(const Vec& o) const
    {
        Vec r(*this);
        r -= o;
        return r;
    }
    Vec operator-() const
    {
        Vec r;
        for (int i = 0; i < N; ++i)
            r[i] = -m_elems[i];
        return r;
    }
    Vec operator*(T f) const
    {
        Vec r(*this);
        r *= f;
        return r;
    }
    Vec operator/(T f) const
    {
        Vec r(*this);
        r /= f;
        return r;
    }
    /// Dot product.
    T operator*(const Vec& o) const { return dot(o); }

    T dot(const Vec& o) const
    {
        T s = T();
        for (int i = 0; i < N; ++i)
            s += m_elems[i] * o[i];
        return s;
    }
    T norm2() const { return dot(*this); }
    // The root is cast back to T, so integer vectors truncate: Vec2i(1, 1) has norm 1.
    T norm() const { return static_cast<T>(std::sqrt(norm2())); }
    /// Normalises in place; a null vector is left unchanged. Returns whether it was normalised.
    bool normalize()
    {
        // For (3, 4, 0) the norm is 5 and the result (0.6, 0.8, 0). The test that follows keeps a
        // zero norm from reaching the division.
        const T n = norm();
        if (n <= T())
            return false;
        *this /= n;
        return true;
    }
    // Drops the success flag, so a null vector simply comes back as null.
    Vec normalized() const
    {
        Vec r(*this);
        r.normalize();
        return r;
    }
    // Multiplies element by element, under its own name because `*` between vectors is the dot
    // product.
    Vec linearProduct(const Vec& o) const
    {
        Vec r;
        for (int i = 0; i < N; ++i)
            r[i] = m_elems[i] * o[i];
        return r;
    }

    // Exact comparison without tolerance, so results that differ by rounding are unequal.
    bool operator==(const Vec& o) const { return m_elems == o.m_elems; }
    bool operator!=(const Vec& o) const { return !(*this == o); }
    // Lexicographic order, as ordered containers need: (1, 5) comes before (2, 0), and later
    // elements matter only on a tie.
    bool operator<(const Vec& o) const { return m_elems < o.m_elems; }

private:
    std::array<T, N> m_elems;
};

// Allows the scalar on the left. T is deduced from both arguments and must agree, so 2.0 * v
// compiles for a Vec3d but 2 * v does not.
template <int N, typename T>
Vec<N, T> operator*(T f, const Vec<N, T>& v)
{
    return v * f;
}

template <typename T>
Vec<3, T> cross(const Vec<3, T>& a, const Vec<3, T>& b)
{
    // Right-handed: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping the arguments flips the
    // sign.
    return Vec<3, T>(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

template <int N, typename T>
T dot(const Vec<N, T>& a, const Vec<N, T>& b)
{
    return a.dot(b);
}

/// Text form: the values separated by one space.
template <int N, typename T>
std::ostream& operator<<(std::ostream& os, const Vec<N, T>& v)
{
    for (int i = 0; i < N; ++i) {
        if (i)
            os << ' ';
        os << v[i];
    }
    return os;
}

template <int N, typename T>
std::istream& operator>>(std::istream& is, Vec<N, T>& v)
{
    // Filled first and copied only once all N values have parsed; "1 2 x" read into a Vec3d leaves
    // v as it was and the stream failed.
    Vec<N, T> r;
    for (int i = 0; i < N; ++i)
        if (!(is >> r[i]))
            return is;
    v = r;
    return is;
}

typedef Vec<1, double> Vec1d;
typedef Vec<2, double> Vec2d;
typedef Vec<3, double> Vec3d;
typedef Vec<4, double> Vec4d;
typedef Vec<6, double> Vec6d;
typedef Vec<1, float> Vec1f;
typedef Vec<2, float> Vec2f;
typedef Vec<3, float> Vec3f;
typedef Vec<4, float> Vec4f;
typedef Vec<2, int> Vec2i;
typedef Vec<3, int> Vec3i;
typedef Vec<2, unsigned int> Vec2u;
typedef Vec<3, unsigned int> Vec3u;
typedef Vec3d Vector3;

} // namespace defaulttype
} // namespace sofa
