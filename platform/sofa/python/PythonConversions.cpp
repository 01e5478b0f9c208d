/*
 * Turns Data values into Python objects and Python values back into Data. Reading goes through
 * dataValueToPython, which tries a fixed list of C++ types and converts the first match with toPy,
 * or falls back to the value's text. Writing takes one path for every type: pythonToText flattens
 * the Python value into space-separated text, and setDataFromPython lets the Data parse it. The
 * calls use the Python API, so the caller must hold the interpreter lock.
 */
#include "sofa/python/PythonConversions.h"

#include "sofa/python/PyRef.h"

#include "sofa/core/objectmodel/Data.h"
#include "sofa/defaulttype/RigidTypes.h"
#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/vector.h"

#include <cmath>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace sofa {
namespace python {

namespace {

using core::objectmodel::BaseData;

// These traits pick the branch in toPy at compile time: the general template says false and the
// specialisations below it say true.
template <class T>
struct IsVec : std::false_type
{
};
template <int N, class R>
struct IsVec<defaulttype::Vec<N, R>> : std::true_type
{
};
template <class T>
struct IsVector : std::false_type
{
};
template <class T, class A>
struct IsVector<helper::vector<T, A>> : std::true_type
{
};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type
{
};
template <class T>
struct IsRigid : std::false_type
{
};
template <class R>
struct IsRigid<defaulttype::RigidCoord3<R>> : std::true_type
{
};

// Declared ahead because listOf and toPy call each other; for elements such as double,
// argument-dependent lookup would not find a later declaration.
template <class T>
PyObject* toPy(const T& v);

template <class It>
PyObject* listOf(It begin, It end)
{
    PyRef list(PyList_New(0));
    if (!list)
        return nullptr;
    for (It it = begin; it != end; ++it) {
        // PyList_Append takes its own reference, so item drops the one made by toPy at the end of
        // each turn. On failure the partly filled list is freed as well.
        const PyRef item(toPy(*it));
        if (!item || PyList_Append(list.get(), item.get()) < 0)
            return nullptr;
    }
    return list.release();
}

template <class T>
PyObject* toPy(const T& v)
{
    // Must come before the integral branches: bool is an integral type too and would otherwise
    // reach Python as 0 or 1.
    if constexpr (std::is_same<T, bool>::value) {
        return PyBool_FromLong(v);
    } else if constexpr (std::is_integral<T>::value && std::is_signed<T>::value) {
        return PyLong_FromLongLong(static_cast<long long>(v));
    } else if constexpr (std::is_integral<T>::value) {
        return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
    } else if constexpr (std::is_floating_point<T>::value) {
        return PyFloat_FromDouble(static_cast<double>(v));
    } else if constexpr (std::is_same<T, std::string>::value) {
        return PyUnicode_FromStringAndSize(v.data(), Py_ssize_t(v.size()));
    } else if constexpr (IsVec<T>::value) {
        return listOf(v.data(), v.data() + T::size());
    } else if constexpr (IsVector<T>::value) {
        // Elements convert recursively, so two Vec3d points become [[x, y, z], [x, y, z]].
        return listOf(v.begin(), v.end());
    } else if constexpr (IsRigid<T>::value) {
        // Centre then the orientation quaternion, as the text form.
        std::vector<double> values{v.center[0], v.center[1], v.center[2]};
        // The result is one flat list of seven numbers, not a nested pair.
        for (int i = 0; i < 4; ++i)
            values.push_back(v.orientation[i]);
        return listOf(values.begin(), values.end());
    } else {
        // The condition depends on T, so it fires only when this branch is instantiated for an
        // unsupported type.
        static_assert(sizeof(T) == 0, "no Python form");
        return nullptr;
    }
}

template <class T>
bool tryConvert(BaseData* data, PyObject*& out)
{
    auto* typed = dynamic_cast<Data<T>*>(data);
    if (!typed)
        return false;
    out = toPy(typed->getValue());
    return true;
}

template <class... T>
PyObject* convertFirstMatching(BaseData* data)
{
    // The fold over || stops at the first type that matches; out stays null when none does.
    PyObject* out = nullptr;
    (void)(tryConvert<T>(data, out) || ...);
    return out;
}

using defaulttype::Rigid3dTypes;
using defaulttype::Vec1d;
using defaulttype::Vec2d;
using defaulttype::Vec3d;
using defaulttype::Vec3f;
using defaulttype::Vec6d;

} // namespace

// Returns a new reference. To give another Data type a native form, add it to this list, and add a
// branch to toPy if its shape is not covered there.
PyObject* dataValueToPython(BaseData* data)
{
    PyObject* out = convertFirstMatching<
        bool, int, unsigned int, long, unsigned long, long long, unsigned long long, double, float, std::string, Vec1d,
        Vec2d, Vec3d, Vec3f, Vec6d, defaulttype::Vec<4, double>, Rigid3dTypes::Coord, helper::vector<bool>,
        helper::vector<int>, helper::vector<unsigned int>, helper::vector<double>, helper::vector<float>,
        helper::vector<std::string>, helper::vector<Vec1d>, helper::vector<Vec2d>, helper::vector<Vec3d>,
        helper::vector<Vec3f>, helper::vector<Vec6d>, helper::vector<Rigid3dTypes::Coord>,
        helper::vector<helper::vector<unsigned int>>, helper::vector<helper::vector<double>>>(data);
    if (out)
        return out;
    const std::string text = data->getValueString();
    return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

// Appends to text without clearing it, and may leave a partial result on failure. Nesting is lost:
// [[1, 2], [3.5, True]] becomes "1 2 3.5 1", and an empty list adds nothing.
bool pythonToText(PyObject* value, std::string& text)
{
    // Tested before PyLong_Check because Python's bool is a subclass of int, whose repr would give
    // "True" instead of "1".
    if (PyBool_Check(value)) {
        text += value == Py_True ? "1" : "0";
        return true;
    }
    if (PyLong_Check(value) || PyFloat_Check(value)) {
        // repr writes a float with enough digits to read back the same double.
        const PyRef repr(PyObject_Repr(value));
        const char* s = repr ? PyUnicode_AsUTF8(repr.get()) : nullptr;
        if (!s)
            return false;
        text += s;
        return true;
    }
    if (PyUnicode_Check(value)) {
        const char* s = PyUnicode_AsUTF8(value);
        if (!s)
            return false;
        text += s;
        return true;
    }
    if (PyList_Check(value) || PyTuple_Check(value)) {
        const PyRef seq(PySequence_Fast(value, "a sequence"));
        if (!seq)
            return false;
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (i > 0)
                text += ' ';
            if (!pythonToText(PySequence_Fast_GET_ITEM(seq.get(), i), text))
                return false;
        }
        return true;
    }
    PyErr_Format(PyExc_TypeError, "a value of type %s cannot be given to a Data", Py_TYPE(value)->tp_name);
    return false;
}

// The whole text is built before the Data is touched, so a value that cannot be converted leaves
// it unchanged. False comes with a Python exception set.
bool setDataFromPython(BaseData* data, PyObject* value)
{
    std::string text;
    if (!pythonToText(value, text))
        return false;
    if (!data->read(text)) {
        PyErr_Format(PyExc_ValueError, "the value '%s' cannot be read into the Data '%s'", text.c_str(),
                     data->getName().c_str());
        return false;
    }
    return true;
}

} // namespace python
} // namespace sofa
