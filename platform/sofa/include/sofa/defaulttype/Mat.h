/*
 * Implements small matrix arithmetic on top of Vec: a matrix is a Vec of row Vecs, so sums,
 * scaling and matrix-vector products are handed to the rows. Sizes are template arguments, which
 * makes a mismatched product a compile error. Fresh matrices start at zero, and the product and
 * identity code depends on that.
 */
#pragma once

#include "sofa/defaulttype/Vec.h"

namespace sofa {
namespace defaulttype {

/// Small dense matrix of L rows and C columns (rows are `Vec`s).
template <int L, int C, typename T>
class Mat
{
public:
    typedef Vec<C, T> Line;

    Mat() = default;

    Line& operator[](int i) { return m_rows[i]; }
    const Line& operator[](int i) const { return m_rows[i]; }
    T& operator()(int i, int j) { return m_rows[i][j]; }
    const T& operator()(int i, int j) const { return m_rows[i][j]; }

    static Mat identity()
    {
        // Starts all zero, so only the diagonal needs writing. A non-square matrix gets ones up to
        // its shorter side: 2 by 3 has them at (0,0) and (1,1).
        Mat m;
        for (int i = 0; i < (L < C ? L : C); ++i)
            m[i][i] = T(1);
        return m;
    }
    void clear()
    {
        for (auto& r : m_rows)
            r.clear();
    }

    Mat<C, L, T> transposed() const
    {
        Mat<C, L, T> r;
        for (int i = 0; i < L; ++i)
            for (int j = 0; j < C; ++j)
                r[j][i] = m_rows[i][j];
        return r;
    }

    // The inner sizes must agree: 2 by 3 times 3 by 4 gives 2 by 4. The sums accumulate straight
    // into r, which works because its elements start at zero.
    template <int P>
    Mat<L, P, T> operator*(const Mat<C, P, T>& o) const
    {
        Mat<L, P, T> r;
        for (int i = 0; i < L; ++i)
            for (int j = 0; j < P; ++j)
                for (int k = 0; k < C; ++k)
                    r[i][j] += m_rows[i][k] * o[k][j];
        return r;
    }
    Vec<L, T> operator*(const Vec<C, T>& v) const
    {
        Vec<L, T> r;
        // Row times vector is Vec's dot product, giving one result element per row.
        for (int i = 0; i < L; ++i)
            r[i] = m_rows[i] * v;
        return r;
    }
    Mat operator+(const Mat& o) const
    {
        Mat r(*this);
        for (int i = 0; i < L; ++i)
            r[i] += o[i];
        return r;
    }
    Mat operator-(const Mat& o) const
    {
        Mat r(*this);
        for (int i = 0; i < L; ++i)
            r[i] -= o[i];
        return r;
    }
    Mat operator*(T f) const
    {
        Mat r(*this);
        for (int i = 0; i < L; ++i)
            r[i] *= f;
        return r;
    }
    Mat& operator+=(const Mat& o)
    {
        for (int i = 0; i < L; ++i)
            m_rows[i] += o[i];
        return *this;
    }
    bool operator==(const Mat& o) const
    {
        for (int i = 0; i < L; ++i)
            if (m_rows[i] != o[i])
                return false;
        return true;
    }

private:
    Vec<L, Line> m_rows;
};

/// Text form: the rows one after the other, values separated by one space.
template <int L, int C, typename T>
std::ostream& operator<<(std::ostream& os, const Mat<L, C, T>& m)
{
    for (int i = 0; i < L; ++i) {
        if (i)
            os << ' ';
        os << m[i];
    }
    return os;
}

template <int L, int C, typename T>
std::istream& operator>>(std::istream& is, Mat<L, C, T>& m)
{
    // Rows are read into a temporary, so input that ends early leaves m unchanged and the stream
    // failed. For a 2 by 2 matrix, "1 2 3 4" gives rows (1, 2) and (3, 4).
    Mat<L, C, T> r;
    for (int i = 0; i < L; ++i)
        if (!(is >> r[i]))
            return is;
    m = r;
    return is;
}

typedef Mat<3, 3, double> Mat3x3d;
typedef Mat<3, 3, float> Mat3x3f;
typedef Mat3x3d Matrix3;

} // namespace defaulttype
} // namespace sofa
