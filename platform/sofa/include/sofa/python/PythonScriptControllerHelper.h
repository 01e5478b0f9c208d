#pragma once

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace sofa {
namespace simulation {
class Node;
}
namespace helper {

/// One argument of a call into a controller, in the form Python gets it.
using PythonArgument = std::variant<bool, long long, unsigned long long, double, std::string>;

/// What a controller function returned, in the forms a host may ask for.
struct PythonResult
{
    bool asBool = false;
    long long asInt = 0;
    double asDouble = 0.0;
    std::string asString;
};

/// Calls `function` of the Python instance of the controller named `controller` among the
/// objects of `root`. When either is missing, an error from "SofaPython" says which
/// ("Controller not found (name: c function: f)" or "Function not found (...)") and nothing is
/// called. A Python exception is reported as an error too. True when the function returned.
bool PythonScriptController_callFunction(simulation::Node* root, const std::string& controller,
                                         const std::string& function, const std::vector<PythonArgument>& args,
                                         PythonResult* result);

namespace detail {
template <class T>
PythonArgument toPythonArgument(const T& v)
{
    if constexpr (std::is_same<T, bool>::value)
        return PythonArgument(std::in_place_type<bool>, v);
    else if constexpr (std::is_integral<T>::value && std::is_signed<T>::value)
        return PythonArgument(std::in_place_type<long long>, v);
    else if constexpr (std::is_integral<T>::value)
        return PythonArgument(std::in_place_type<unsigned long long>, v);
    else if constexpr (std::is_floating_point<T>::value)
        return PythonArgument(std::in_place_type<double>, v);
    else
        return PythonArgument(std::in_place_type<std::string>, std::string(v));
}

template <class R>
void takeResult(R* out, const PythonResult& r)
{
    if constexpr (std::is_same<R, bool>::value)
        *out = r.asBool;
    else if constexpr (std::is_integral<R>::value)
        *out = static_cast<R>(r.asInt);
    else if constexpr (std::is_floating_point<R>::value)
        *out = static_cast<R>(r.asDouble);
    else
        *out = r.asString;
}
} // namespace detail

/// Typed form: `PythonScriptController_call(&ok, root, "ctrl", "fn", "a", 2u, 1.5)`; the result
/// (bool, integer, floating point or string; null to ignore it) is written only when the call
/// returned, so callers start it at the value that means "refused".
template <class R, class... Args>
bool PythonScriptController_call(R* result, simulation::Node* root, const std::string& controller,
                                 const std::string& function, const Args&... args)
{
    PythonResult r;
    const bool called =
        PythonScriptController_callFunction(root, controller, function, {detail::toPythonArgument(args)...}, &r);
    if (called && result)
        detail::takeResult(result, r);
    return called;
}

template <class... Args>
bool PythonScriptController_call(std::nullptr_t, simulation::Node* root, const std::string& controller,
                                 const std::string& function, const Args&... args)
{
    return PythonScriptController_callFunction(root, controller, function, {detail::toPythonArgument(args)...},
                                               nullptr);
}

} // namespace helper
} // namespace sofa
