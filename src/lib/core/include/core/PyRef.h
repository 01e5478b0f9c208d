#ifndef MORVA_CORE_PYREF_H
#define MORVA_CORE_PYREF_H

// Include after <Python.h>; used only inside the core's sources.

namespace morva {

// Owns one reference to a Python object and gives it back on every path. Call only with the
// interpreter lock held, and let it go out of scope before the lock is released.
class PyRef
{
public:
    PyRef() = default;
    // Takes over a new reference (null allowed: a failed call).
    explicit PyRef(PyObject* owned) : m_object(owned) {}
    // Adds a reference of its own to a borrowed object.
    static PyRef borrow(PyObject* borrowed)
    {
        Py_XINCREF(borrowed);
        return PyRef(borrowed);
    }
    ~PyRef() { Py_XDECREF(m_object); }

    PyRef(PyRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    PyRef& operator=(PyRef&& other) noexcept
    {
        if (this != &other) {
            Py_XDECREF(m_object);
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;

    PyObject* get() const { return m_object; }
    // For the out-parameters of the C API (PyErr_Fetch and the like): the slot to fill.
    PyObject** slot() { return &m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    PyObject* m_object = nullptr;
};

} // namespace morva

#endif
