// Pointer objects (the "this" of every proxy) as all our modules find, chain and print them. SWIG's
// runtime follows "this" attributes and "next" chains without end, so that an object whose "this" leads
// back to itself hangs a call and a chain appended to itself hangs one or overflows the C stack. Here:
// - the lookup of "this" stops at an object already seen (not found: the argument's TypeError), and a
//   "this" that nothing holds (a property making a new object) is not found either, since the native
//   object would die with it before the call;
// - append, also through <Class>_swiginit, refuses what would close a loop in a chain;
// - a text form and a release that walk a chain of any length without recursion.
// Included first by morva_common.i, so that everything generated after it uses these functions.

%header %{
#include <cstring>
#include <vector>

namespace {

// A pointer object of one of our modules (each has its own type of that name). A Python class that only
// takes the name is none: its instances do not have the layout.
inline bool morvaIsPointerObject(PyObject* object)
{
    PyTypeObject* type = Py_TYPE(object);
    if (type == SwigPyObject_type())
        return true;
    return !(type->tp_flags & Py_TPFLAGS_HEAPTYPE) && type->tp_basicsize == sizeof(SwigPyObject) &&
           std::strcmp(type->tp_name, "SwigPyObject") == 0;
}

inline SwigPyObject* morvaNext(SwigPyObject* object)
{
    PyObject* next = object->next;
    return next && morvaIsPointerObject(next) ? reinterpret_cast<SwigPyObject*>(next) : nullptr;
}

inline SwigPyObject* morvaGetSwigThis(PyObject* object)
{
    std::vector<PyObject*> seen;
    while (!morvaIsPointerObject(object)) {
        for (PyObject* earlier : seen) {
            if (earlier == object)
                return nullptr;
        }
        seen.push_back(object);
        PyObject* found = PyObject_GetAttr(object, SWIG_This());
        if (!found) {
            PyErr_Clear();
            return nullptr;
        }
        const bool heldElsewhere = Py_REFCNT(found) > 1;
        Py_DECREF(found);
        if (!heldElsewhere)
            return nullptr;
        object = found;
    }
    return reinterpret_cast<SwigPyObject*>(object);
}

inline int morvaConvertPtrAndOwn(PyObject* object, void** pointer, swig_type_info* type, int flags, int* own)
{
    if (object && object != Py_None) {
        object = reinterpret_cast<PyObject*>(morvaGetSwigThis(object));
        if (!object) {
            if (own)
                *own = 0;
            return SWIG_ERROR;
        }
    }
    return SWIG_Python_ConvertPtrAndOwn(object, pointer, type, flags, own);
}

// Makes `next` the object after `receiver`, before the rest of the receiver's chain (the rest of
// next's own chain is let go). Refused when next's chain holds the receiver or the receiver's chain
// holds next already: either would close a loop.
PyObject* morvaAppend(PyObject* receiver, PyObject* next)
{
    if (!morvaIsPointerObject(next)) {
        PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
        return nullptr;
    }
    SwigPyObject* self = reinterpret_cast<SwigPyObject*>(receiver);
    SwigPyObject* added = reinterpret_cast<SwigPyObject*>(next);
    for (SwigPyObject* o = added; o; o = morvaNext(o)) {
        if (o == self) {
            PyErr_SetString(PyExc_ValueError, "Attempt to append a SwigPyObject whose chain holds the receiver");
            return nullptr;
        }
    }
    for (SwigPyObject* o = morvaNext(self); o; o = morvaNext(o)) {
        if (o == added) {
            PyErr_SetString(PyExc_ValueError, "Attempt to append a SwigPyObject that the receiver's chain holds");
            return nullptr;
        }
    }
    PyObject* dropped = added->next;
    Py_INCREF(next);
    added->next = self->next;
    self->next = next;
    Py_XDECREF(dropped);
    return SWIG_Py_Void();
}

inline PyObject* morvaInitShadowInstance(PyObject* args)
{
    PyObject* object[2];
    if (!SWIG_Python_UnpackTuple(args, "swiginit", 2, 2, object))
        return nullptr;
    if (SwigPyObject* self = morvaGetSwigThis(object[0])) {
        PyObject* done = morvaAppend(reinterpret_cast<PyObject*>(self), object[1]);
        if (!done)
            return nullptr;
        Py_DECREF(done);
    } else if (SWIG_Python_SetSwigThis(object[0], object[1]) != 0) {
        return nullptr;
    }
    return SWIG_Py_Void();
}

PyObject* morvaAppendMethod(PyObject* self, PyObject* next)
{
    return morvaAppend(self, next);
}

// "<Swig Object of type '...' at 0x...>" for each object of the chain, joined.
PyObject* morvaRepr(PyObject* object)
{
    PyObject* parts = PyList_New(0);
    if (!parts)
        return nullptr;
    for (SwigPyObject* o = reinterpret_cast<SwigPyObject*>(object); o; o = morvaNext(o)) {
        const char* name = SWIG_TypePrettyName(o->ty);
        PyObject* part = PyUnicode_FromFormat("<Swig Object of type '%s' at %p>", name ? name : "unknown",
                                              static_cast<void*>(o));
        if (!part || PyList_Append(parts, part) != 0) {
            Py_XDECREF(part);
            Py_DECREF(parts);
            return nullptr;
        }
        Py_DECREF(part);
    }
    PyObject* empty = PyUnicode_FromString("");
    PyObject* joined = empty ? PyUnicode_Join(empty, parts) : nullptr;
    Py_XDECREF(empty);
    Py_DECREF(parts);
    return joined;
}

PyObject* morvaReprMethod(PyObject* self, PyObject*)
{
    return morvaRepr(self);
}

destructor morvaPointerDealloc = nullptr;

// Releases the object, then those of its chain that it alone held, one after the other.
void morvaDealloc(PyObject* object)
{
    SwigPyObject* self = reinterpret_cast<SwigPyObject*>(object);
    PyObject* rest = self->next;
    self->next = nullptr;
    morvaPointerDealloc(object);
    while (rest) {
        PyObject* after = nullptr;
        if (Py_REFCNT(rest) == 1 && morvaIsPointerObject(rest)) {
            after = reinterpret_cast<SwigPyObject*>(rest)->next;
            reinterpret_cast<SwigPyObject*>(rest)->next = nullptr;
        }
        Py_DECREF(rest);
        rest = after;
    }
}

PyMethodDef morvaAppendDef = {"append", morvaAppendMethod, METH_O, "appends another 'this' object"};
PyMethodDef morvaReprDef = {"__repr__", morvaReprMethod, METH_NOARGS, "returns object representation"};

// Puts the methods above into this module's pointer-object type, once.
int morvaInstallPointerMethods()
{
    PyTypeObject* type = SwigPyObject_type();
    if (type->tp_dealloc == &morvaDealloc)
        return 0;
    for (PyMethodDef* def : {&morvaAppendDef, &morvaReprDef}) {
        PyObject* method = PyDescr_NewMethod(type, def);
        if (!method || PyDict_SetItemString(type->tp_dict, def->ml_name, method) != 0) {
            Py_XDECREF(method);
            return -1;
        }
        Py_DECREF(method);
    }
    type->tp_repr = &morvaRepr;
    morvaPointerDealloc = type->tp_dealloc;
    type->tp_dealloc = &morvaDealloc;
    PyType_Modified(type);
    return 0;
}

} // namespace

// What follows (our code, SWIG's fragments and the wrappers) uses the functions above.
#define SWIG_Python_GetSwigThis morvaGetSwigThis
#define SWIG_Python_ConvertPtrAndOwn morvaConvertPtrAndOwn
#define SWIG_Python_InitShadowInstance morvaInitShadowInstance
%}

%init %{
  if (morvaInstallPointerMethods() != 0)
    return NULL;
%}
