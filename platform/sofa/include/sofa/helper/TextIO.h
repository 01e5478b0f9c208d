#pragma once

// Text form of Data values. Most types use their stream operators; the standard containers
// and strings that components hold in Data get the framework's form here.

#include <istream>
#include <list>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace sofa {
namespace helper {

template <class T, class = void>
struct TextIO
{
    static void write(std::ostream& os, const T& v) { os << v; }
    /// Reads into `v` (which may be left partly changed on failure: callers read into a copy).
    static bool read(std::istream& is, T& v) { return bool(is >> v); }
};

/// A string Data holds the whole text.
template <>
struct TextIO<std::string>
{
    static void write(std::ostream& os, const std::string& v) { os << v; }
    static bool read(std::istream& is, std::string& v)
    {
        std::ostringstream all;
        all << is.rdbuf();
        v = all.str();
        return true;
    }
};

/// Booleans read "1"/"0" as well as "true"/"false"; they are written as 1 or 0.
template <>
struct TextIO<bool>
{
    static void write(std::ostream& os, bool v) { os << (v ? 1 : 0); }
    static bool read(std::istream& is, bool& v)
    {
        std::string w;
        if (!(is >> w))
            return false;
        if (w == "1" || w == "true" || w == "True") {
            v = true;
            return true;
        }
        if (w == "0" || w == "false" || w == "False") {
            v = false;
            return true;
        }
        is.setstate(std::ios::failbit);
        return false;
    }
};

template <class T>
struct SequenceTextIO
{
    static void write(std::ostream& os, const T& c)
    {
        bool first = true;
        for (const auto& e : c) {
            if (!first)
                os << ' ';
            TextIO<typename T::value_type>::write(os, e);
            first = false;
        }
    }
    static bool read(std::istream& is, T& c)
    {
        T r;
        for (;;) {
            typename T::value_type e{};
            if (!TextIO<typename T::value_type>::read(is, e))
                break;
            r.insert(r.end(), std::move(e));
        }
        c = std::move(r);
        return true;
    }
};

template <class T, class A>
struct TextIO<std::list<T, A>> : SequenceTextIO<std::list<T, A>>
{
};
template <class T, class C, class A>
struct TextIO<std::set<T, C, A>> : SequenceTextIO<std::set<T, C, A>>
{
};

template <class A, class B>
struct TextIO<std::pair<A, B>>
{
    static void write(std::ostream& os, const std::pair<A, B>& p)
    {
        TextIO<A>::write(os, p.first);
        os << ' ';
        TextIO<B>::write(os, p.second);
    }
    static bool read(std::istream& is, std::pair<A, B>& p)
    {
        std::pair<A, B> r;
        if (!TextIO<A>::read(is, r.first) || !TextIO<B>::read(is, r.second))
            return false;
        p = std::move(r);
        return true;
    }
};

/// Whether a value has a fixed text size (a number, a fixed vector, a string): containers of
/// such values are emptied by an empty text, containers of other records are left alone.
template <class T, class = void>
struct HasFixedTextSize : std::is_arithmetic<T>
{
};
template <>
struct HasFixedTextSize<std::string> : std::true_type
{
};
template <class T>
struct HasFixedTextSize<T, std::void_t<decltype(T::total_size)>> : std::true_type
{
};

template <class T, class = void>
struct HasTotalSize : std::false_type
{
};
template <class T>
struct HasTotalSize<T, std::void_t<decltype(T::total_size)>> : std::true_type
{
};

template <class T, class = void>
struct IsTextContainer : std::false_type
{
};
template <class T>
struct IsTextContainer<
    T, std::void_t<typename T::value_type, decltype(std::declval<T&>().clear()), decltype(std::declval<T&>().begin())>>
    : std::conjunction<std::negation<std::is_same<T, std::string>>, std::negation<HasTotalSize<T>>>
{
};

template <class T>
void readEmptyText(T& v)
{
    if constexpr (std::is_same<T, std::string>::value) {
        v.clear();
    } else if constexpr (IsTextContainer<T>::value) {
        if constexpr (HasFixedTextSize<typename T::value_type>::value)
            v.clear();
    }
    // Other values keep their content: there is nothing to read.
}

} // namespace helper
} // namespace sofa
