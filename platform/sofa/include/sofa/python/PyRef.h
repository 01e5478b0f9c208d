#pragma once

// Python.h must come first: it sets feature macros for the system headers.
#include <Python.h>

namespace sofa {
namespace python {

/// Owns one reference to a Python object and gives it back on every path. Call only with the
/// interpreter lock held, and let it go out of scope before the lock is released.
class PyRef
{
public:
    PyRef() = default;
    /// Takes over a new reference (null allowed: a failed call).
    explicit PyRef(PyObject* owned) : m_object(owned) {}
    /// Adds a reference of its own to a borrowed object.
    static PyRef borrow(PyObject* borrowed)
    {
        Py_XINCREF(borrowed);
        return PyRef(borrowed);
    }
    ~PyRef() { Py_XDECREF(m_object); }

    PyRef(PyRef&& other) noexcept : m_object(other.release()) {}
    PyRef& operator=(PyRef&& other) noexcept
    {
        if (this != &other) {
            Py_XDECREF(m_object);
            m_object = other.release();
        }
        return *this;
    }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;

    PyObject* get() const { return m_object; }
    /// For the out-parameters of the C API (PyErr_Fetch and the like): the slot to fill.
    PyObject** slot() { return &m_object; }
    /// Hands the reference over (to a caller returning a new reference, or to a call that steals
    /// one) and holds nothing from then on.
    PyObject* release()
    {
        PyObject* object = m_object;
        m_object = nullptr;
        return object;
    }
    explicit operator bool() const { return m_object != nullptr; }

private:
    PyObject* m_object = nullptr;
};

} // namespace python
} // namespace sofa
