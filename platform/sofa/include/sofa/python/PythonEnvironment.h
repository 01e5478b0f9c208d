#pragma once

// Python.h must come first: it sets feature macros for the system headers.
#include <Python.h>

#include <string>

namespace sofa {
namespace simulation {

/// The interpreter the scripting plugin runs in: the host's when it started one, else its own.
class PythonEnvironment
{
public:
    /// Starts the interpreter when nobody did (and then releases its lock for other threads).
    static void init();
    /// The pending Python error with its traceback as text, and clears it.
    static std::string takeError();

    /// Holds the interpreter's lock for a scope, whatever thread runs it.
    class gil
    {
    public:
        gil() : m_state(PyGILState_Ensure()) {}
        ~gil() { PyGILState_Release(m_state); }
        gil(const gil&) = delete;
        gil& operator=(const gil&) = delete;

    private:
        PyGILState_STATE m_state;
    };
};

} // namespace simulation
} // namespace sofa
