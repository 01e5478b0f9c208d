#pragma once

#include <istream>
#include <ostream>
#include <vector>

namespace sofa {
namespace helper {

/// std::vector with the framework's text form: elements separated by one space.
template <class T, class Alloc = std::allocator<T>>
class vector : public std::vector<T, Alloc>
{
    typedef std::vector<T, Alloc> Base;

public:
    using Base::Base;
    vector() = default;
    vector(const Base& v) : Base(v) {}
    vector(Base&& v) : Base(std::move(v)) {}

    /// Writes the elements separated by one space.
    std::ostream& write(std::ostream& os) const
    {
        bool first = true;
        for (const T& e : *this) {
            if (!first)
                os << ' ';
            os << e;
            first = false;
        }
        return os;
    }

    /// Replaces the content by every element that can be read from the stream.
    /// Reaching the end of the text is not a failure.
    std::istream& read(std::istream& is)
    {
        this->clear();
        for (;;) {
            T t{};
            if (!(is >> t))
                break;
            this->push_back(std::move(t));
        }
        if (is.eof())
            is.clear(std::ios::eofbit);
        return is;
    }
};

template <class T, class A>
std::ostream& operator<<(std::ostream& os, const vector<T, A>& v)
{
    return v.write(os);
}

template <class T, class A>
std::istream& operator>>(std::istream& is, vector<T, A>& v)
{
    return v.read(is);
}

} // namespace helper
} // namespace sofa
