// The iterator functions (SwigPyIterator_*) that _app and _FieldWarp both carry. Iterators are made by
// _app only; whichever module's functions step them, a use whose container or entry is gone raises
// ReferenceError, a read or move beyond the container's ends IndexError, and an iterator that was
// destroyed (also through another Python object standing for it) is refused before it is touched.
// Include after the module's own %exception: this one is set for the iterator functions only.

%{
#include "ScriptRegistry.h"

#include <new>
#include <stdexcept>
%}

%typemap(check) swig::SwigPyIterator *self {
  if (!$1) {
    if (std::strncmp("$symname", "delete_", 7) != 0) {
      morvaArgumentError(PyExc_ValueError, "invalid null reference ", "$symname", $argnum, "$1_type");
      SWIG_fail;
    }
  } else if (!morva::scriptregistry::iteratorAlive($1)) {
    PyErr_Format(PyExc_ReferenceError, "in method '%s', argument %d: the iterator was destroyed", "$symname", $argnum);
    SWIG_fail;
  }
}

%typemap(check) const swig::SwigPyIterator & {
  if (!morva::scriptregistry::iteratorAlive($1)) {
    PyErr_Format(PyExc_ReferenceError, "in method '%s', argument %d: the iterator was destroyed", "$symname", $argnum);
    SWIG_fail;
  }
}

// incr, decr, advance, += and -= move the receiver and hand it back: the same Python object, so that no
// second object stands for the iterator (one that would outlive its destruction unnoticed). Copies and
// new iterators get pointer objects of their own, owning when the function made them.
%feature("del", "0") swig::SwigPyIterator::operator +=;
%feature("del", "0") swig::SwigPyIterator::operator -=;
%feature("new", "0") swig::SwigPyIterator::operator +=;
%feature("new", "0") swig::SwigPyIterator::operator -=;
%typemap(out) swig::SwigPyIterator & {
  (void)$1;
  $result = swig_obj[0];
  Py_INCREF($result);
}
%typemap(out) swig::SwigPyIterator * {
  if (static_cast<const void*>($1) == static_cast<const void*>(arg1)) {
    $result = swig_obj[0];
    Py_INCREF($result);
  } else {
    $result = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor, $owner);
  }
}

%exception swig::SwigPyIterator::~SwigPyIterator {
  morvaForgetDeleted(swig_obj[0], arg1);
  $action
}

%exception {
  try {
    $action
  } catch (const morva::scriptregistry::IteratorError& e) {
    PyErr_SetString(e.gone() ? PyExc_ReferenceError : PyExc_IndexError, e.what());
    SWIG_fail;
  } catch (const std::invalid_argument& e) {
    // As distance and equal report an iterator of another kind: the exception object as the value.
    SWIG_Python_Raise(SWIG_NewPointerObj(new std::invalid_argument(e), SWIGTYPE_p_std__invalid_argument,
                                         SWIG_POINTER_OWN),
                      "std::invalid_argument", SWIGTYPE_p_std__invalid_argument);
    SWIG_fail;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    SWIG_fail;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    SWIG_fail;
  }
}

%include <pyiterators.swg>

%exception;
