// Conversions shared by every scripting module, so that all of them accept and refuse the same values.
// Strings: str and bytes are accepted (bytes as they are, str as UTF-8), results are str.

%include "morva_pointers.i"

// The standard string support first (the containers' elements need its conversions), then ours, which
// replace its typemaps for arguments and results.
%include <std_string.i>

%{
#include <string>

namespace {

// Fills `out` from a str or bytes object; false for anything else (no Python error left set).
inline bool morvaStringFromPython(PyObject* object, std::string& out)
{
    if (PyBytes_Check(object)) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(object, &data, &size) != 0) {
            PyErr_Clear();
            return false;
        }
        out.assign(data, static_cast<size_t>(size));
        return true;
    }
    if (PyUnicode_Check(object)) {
        // surrogateescape gives back the bytes of a file name that Python decoded that way.
        PyObject* bytes = PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape");
        if (!bytes) {
            PyErr_Clear();
            return false;
        }
        out.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
        Py_DECREF(bytes);
        return true;
    }
    return false;
}

inline PyObject* morvaStringToPython(const std::string& text)
{
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

inline void morvaArgumentError(PyObject* type, const char* prefix, const char* function, int position, const char* native)
{
    PyErr_Format(type, "%sin method '%s', argument %d of type '%s'", prefix, function, position, native);
}

} // namespace
%}

%typemap(in) const std::string & (std::string temp) {
  if ($input == Py_None) {
    morvaArgumentError(PyExc_ValueError, "invalid null reference ", "$symname", $argnum, "$1_type");
    SWIG_fail;
  }
  if (!morvaStringFromPython($input, temp)) {
    morvaArgumentError(PyExc_TypeError, "", "$symname", $argnum, "$1_type");
    SWIG_fail;
  }
  $1 = &temp;
}

%typemap(in) std::string {
  if ($input == Py_None || !morvaStringFromPython($input, $1)) {
    morvaArgumentError(PyExc_TypeError, "", "$symname", $argnum, "$1_type");
    SWIG_fail;
  }
}

%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) const std::string &, std::string {
  $1 = ($input == Py_None || PyUnicode_Check($input) || PyBytes_Check($input)) ? 1 : 0;
}

// Our arguments own their copies: nothing to release.
%typemap(freearg) const std::string &, std::string "";

%typemap(out) std::string {
  $result = morvaStringToPython($1);
}

%typemap(out) const std::string & {
  $result = morvaStringToPython(*$1);
}

// None as the receiver of a method would reach the native code as a null object: refuse it. Deleting
// None destroys nothing, as deleting a null pointer does. A receiver deleted while the later arguments
// were converted (a sequence's or a dictionary's Python code may delete it) is refused too.
%typemap(check) SWIGTYPE *self {
  if (std::strncmp("$symname", "delete_", 7) != 0) {
    if (!$1) {
      morvaArgumentError(PyExc_ValueError, "invalid null reference ", "$symname", $argnum, "$1_type");
      SWIG_fail;
    }
    if (!morvaStillThere(swig_obj[$argnum - 1], $1, $descriptor, "$symname", $argnum))
      SWIG_fail;
  }
}

%{
#include <cstring>

namespace {

// After a native object was destroyed, the pointer objects that carried it point nowhere: later calls
// with them see a null object (refused above) instead of freed memory, and a second delete does nothing.
// Whether the argument's pointer object still carries `address` (sets ReferenceError when not): the
// wrappers read it again once every argument is converted.
inline bool morvaStillThere(PyObject* input, const void* address, swig_type_info* type, const char* function,
                            int position)
{
    void* again = nullptr;
    if (SWIG_IsOK(SWIG_ConvertPtr(input, &again, type, 0)) && again == address)
        return true;
    PyErr_Format(PyExc_ReferenceError, "in method '%s', argument %d: the object was deleted while the arguments "
                 "were converted", function, position);
    return false;
}

inline void morvaForgetDeleted(PyObject* input, const void* address)
{
    if (!address || !input)
        return;
    for (SwigPyObject* o = SWIG_Python_GetSwigThis(input); o; o = morvaNext(o)) {
        if (o->ptr == address)
            o->ptr = nullptr;
    }
}

} // namespace
%}
