/*
 * Extends std::array with zero-style initialization and stream operators, so fixed-size values can
 * be written and read as text.
 */
#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>

namespace sofa {
namespace helper {

/// A std::array with the framework's text form (values separated by one space).
template <class T, std::size_t N>
class fixed_array : public std::array<T, N>
{
public:
    // TextIO.h detects this member to treat the array as a value of fixed text size.
    enum { total_size = N };
    // A plain std::array would leave numeric elements uninitialized.
    fixed_array() { this->fill(T()); }
    template <typename... A, typename = std::enable_if_t<sizeof...(A) == N>>
    fixed_array(A... a) : std::array<T, N>{{static_cast<T>(a)...}}
    {
    }
};

template <class T, std::size_t N>
std::ostream& operator<<(std::ostream& os, const fixed_array<T, N>& a)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (i)
            os << ' ';
        os << a[i];
    }
    return os;
}

template <class T, std::size_t N>
std::istream& operator>>(std::istream& is, fixed_array<T, N>& a)
{
    // Reading into a temporary keeps the target intact when fewer than N values parse.
    fixed_array<T, N> r;
    for (std::size_t i = 0; i < N; ++i)
        if (!(is >> r[i]))
            return is;
    a = r;
    return is;
}

} // namespace helper
} // namespace sofa
