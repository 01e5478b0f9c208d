/*
 * Exposes nodes, objects and their Data to Python as the types Sofa.Node, Sofa.BaseObject,
 * Sofa.Base and Sofa.Data. PythonFactory::toPython wraps a C++ pointer and takes a reference on
 * the component, which the wrapper's dealloc gives back; getData and getBase unwrap it again.
 * Attribute access on a component falls through to its Data, with values converted by the
 * functions of PythonConversions. Failures follow the Python convention: null or -1 is returned
 * with an exception set. The type objects at the end must pass through PyType_Ready before
 * toPython can use them.
 */
#include "sofa/python/PythonFactory.h"

#include "sofa/core/ObjectFactory.h"
#include "sofa/core/objectmodel/GUIEvent.h"
#include "sofa/python/PyRef.h"
#include "sofa/python/PythonConversions.h"
#include "sofa/simulation/Node.h"

#include <string>

namespace sofa {

using core::objectmodel::Base;
using core::objectmodel::BaseData;
using core::objectmodel::BaseObject;
using simulation::Node;

PyObject* PythonFactory::s_sofaPythonModule = nullptr;
// Extra Python types for particular Data classes, searched in order by toPython. Such a type must
// begin with the PyData layout, since toPython writes those fields whatever type it picks.
std::vector<PythonBoundType> PythonFactory::s_boundData;

namespace {

// Memory layout shared by all component wrappers. The Python header must stay first, as the code
// casts between PyObject and PyBase. The wrapper owns one reference on object, taken in toPython
// and dropped in Base_dealloc.
struct PyBase
{
    PyObject_HEAD Base* object;
};

Base* baseOf(PyObject* self)
{
    return reinterpret_cast<PyBase*>(self)->object;
}

// Null means the exception is already set, so callers just return null. A null object pointer ends
// here as well, because dynamic_cast passes null through.
Node* nodeOf(PyObject* self)
{
    Node* node = dynamic_cast<Node*>(baseOf(self));
    if (!node)
        PyErr_SetString(PyExc_RuntimeError, "the node is gone");
    return node;
}

// ---- Sofa.Data ----

void Data_dealloc(PyObject* self)
{
    // The reference is held on the owner, not on the Data, because the Data lives inside its
    // owner.
    auto* d = reinterpret_cast<PyData*>(self);
    if (d->owner)
        d->owner->release();
    Py_TYPE(self)->tp_free(self);
}

// The pointer is null when a script calls Sofa.Data() itself: the generic constructor only zeroes
// the memory. Each Data method goes through this check first.
BaseData* dataOrRaise(PyObject* self)
{
    BaseData* d = reinterpret_cast<PyData*>(self)->data;
    if (!d)
        PyErr_SetString(PyExc_RuntimeError, "this Data object wraps no Data");
    return d;
}

PyObject* Data_getName(PyObject* self, void*)
{
    BaseData* d = dataOrRaise(self);
    return d ? PyUnicode_FromString(d->getName().c_str()) : nullptr;
}

PyObject* Data_getValue(PyObject* self, void*)
{
    BaseData* d = dataOrRaise(self);
    return d ? python::dataValueToPython(d) : nullptr;
}

int Data_setValue(PyObject* self, PyObject* value, void*)
{
    BaseData* d = dataOrRaise(self);
    if (!d)
        return -1;
    // Python calls the setter with a null value for "del d.value".
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "a Data value cannot be deleted");
        return -1;
    }
    return python::setDataFromPython(d, value) ? 0 : -1;
}

PyObject* Data_getValueString(PyObject* self, PyObject*)
{
    BaseData* d = dataOrRaise(self);
    return d ? PyUnicode_FromString(d->getValueString().c_str()) : nullptr;
}

PyObject* Data_getValueTypeString(PyObject* self, PyObject*)
{
    BaseData* d = dataOrRaise(self);
    return d ? PyUnicode_FromString(d->getValueTypeString().c_str()) : nullptr;
}

PyObject* Data_setValueString(PyObject* self, PyObject* args)
{
    BaseData* d = dataOrRaise(self);
    const char* text = nullptr;
    // The text points into the argument string, so it stays valid while args lives.
    if (!d || !PyArg_ParseTuple(args, "s", &text))
        return nullptr;
    if (!d->read(text)) {
        PyErr_Format(PyExc_ValueError, "'%s' cannot be read into the Data '%s'", text, d->getName().c_str());
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* Data_isSet(PyObject* self, PyObject*)
{
    BaseData* d = dataOrRaise(self);
    return d ? PyBool_FromLong(d->isSet()) : nullptr;
}

// "@/path/to/object.field", the text a scene gives to link another Data to this one.
PyObject* Data_getLinkPath(PyObject* self, PyObject*)
{
    BaseData* d = dataOrRaise(self);
    if (!d)
        return nullptr;
    // The path comes from the owner: a Data "dt" of a node at "/arm" gives "@/arm.dt". An owner
    // that is neither node nor object leaves the path empty.
    std::string path;
    if (auto* node = dynamic_cast<Node*>(d->getOwner()))
        path = node->getPathName();
    else if (auto* object = dynamic_cast<BaseObject*>(d->getOwner()))
        path = object->getPathName();
    return PyUnicode_FromString(("@" + path + "." + d->getName()).c_str());
}

PyObject* Data_setParent(PyObject* self, PyObject* args)
{
    BaseData* d = dataOrRaise(self);
    PyObject* parent = nullptr;
    if (!d || !PyArg_ParseTuple(args, "O", &parent))
        return nullptr;
    // A refused link is reported as False, not as an exception; only an argument of the wrong kind
    // raises. A Sofa.Data wrapping nothing counts as the wrong kind, since getData returns null
    // for it.
    bool ok = false;
    if (BaseData* other = PythonFactory::getData(parent))
        ok = d->setParent(other);
    else if (PyUnicode_Check(parent))
        ok = d->setParent(std::string(PyUnicode_AsUTF8(parent)));
    else {
        PyErr_SetString(PyExc_TypeError, "setParent takes a Data or a link text");
        return nullptr;
    }
    return PyBool_FromLong(ok);
}

PyObject* Data_str(PyObject* self)
{
    BaseData* d = dataOrRaise(self);
    return d ? PyUnicode_FromString(d->getValueString().c_str()) : nullptr;
}

// "name" has no setter, which makes it read-only in Python. The all-null entry marks the end of
// the table.
PyGetSetDef Data_getset[] = {
    {"name", Data_getName, nullptr, "name of the Data", nullptr},
    {"value", Data_getValue, Data_setValue, "value of the Data", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef Data_methods[] = {
    {"getValueString", Data_getValueString, METH_NOARGS, "value as text"},
    {"getValueTypeString", Data_getValueTypeString, METH_NOARGS, "C++ type of the value"},
    {"setValueString", Data_setValueString, METH_VARARGS, "reads the value from text"},
    {"isSet", Data_isSet, METH_NOARGS, "whether the Data was given a value or a link"},
    {"getLinkPath", Data_getLinkPath, METH_NOARGS, "link text naming this Data"},
    {"setParent", Data_setParent, METH_VARARGS, "links this Data to another (a Data or a link text)"},
    {nullptr, nullptr, 0, nullptr},
};

// ---- Sofa.Base, Sofa.BaseObject, Sofa.Node ----

void Base_dealloc(PyObject* self)
{
    // Gives back the reference taken in toPython, which may destroy the component if it was the
    // last one.
    if (Base* b = baseOf(self))
        b->release();
    Py_TYPE(self)->tp_free(self);
}

// Ordinary attributes come first, so a method hides a Data of the same name; findData still
// reaches that Data. For node.dt the generic lookup fails, findData("dt") succeeds and a float is
// returned. The result is a converted copy: changing an element of a returned list does not change
// the Data.
PyObject* Base_getattro(PyObject* self, PyObject* name)
{
    PyObject* found = PyObject_GenericGetAttr(self, name);
    // Errors other than a missing attribute are passed on untouched.
    if (found || !PyErr_ExceptionMatches(PyExc_AttributeError))
        return found;
    const char* n = PyUnicode_AsUTF8(name);
    BaseData* d = n && baseOf(self) ? baseOf(self)->findData(n) : nullptr;
    // The AttributeError of the generic lookup is still pending and becomes the script's error.
    if (!d)
        return nullptr;
    // Returning a value while an exception is pending would make Python raise a SystemError.
    PyErr_Clear();
    return python::dataValueToPython(d);
}

// Data are looked up first here, the reverse of Base_getattro. Other names go to the generic
// setter, which raises an AttributeError unless the type has room for them, as a Python subclass
// may.
int Base_setattro(PyObject* self, PyObject* name, PyObject* value)
{
    const char* n = PyUnicode_AsUTF8(name);
    BaseData* d = n && baseOf(self) ? baseOf(self)->findData(n) : nullptr;
    if (!d)
        return PyObject_GenericSetAttr(self, name, value);
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "a Data cannot be deleted");
        return -1;
    }
    return python::setDataFromPython(d, value) ? 0 : -1;
}

PyObject* Base_findData(PyObject* self, PyObject* args)
{
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    BaseData* d = baseOf(self) ? baseOf(self)->findData(name) : nullptr;
    if (!d) {
        PyErr_Format(PyExc_AttributeError, "no Data named '%s'", name);
        return nullptr;
    }
    // Gives the wrapper rather than the value, so scripts can link the Data, test isSet or assign
    // to its "value".
    return PythonFactory::toPython(d);
}

PyObject* Base_getName(PyObject* self, PyObject*)
{
    return PyUnicode_FromString(baseOf(self)->getName().c_str());
}
PyObject* Base_getClassName(PyObject* self, PyObject*)
{
    return PyUnicode_FromString(baseOf(self)->getClassName().c_str());
}
PyObject* Base_getTemplateName(PyObject* self, PyObject*)
{
    return PyUnicode_FromString(baseOf(self)->getTemplateName().c_str());
}

PyObject* Base_getDataFields(PyObject* self, PyObject*)
{
    python::PyRef list(PyList_New(0));
    if (!list)
        return nullptr;
    for (BaseData* d : baseOf(self)->getDataFields()) {
        // The list holds names only; a script passes one to findData to get the Data itself.
        const python::PyRef name(PyUnicode_FromString(d->getName().c_str()));
        if (!name || PyList_Append(list.get(), name.get()) < 0)
            return nullptr;
    }
    return list.release();
}

PyMethodDef Base_methods[] = {
    {"findData", Base_findData, METH_VARARGS, "the Data of that name, as a Data object"},
    {"getName", Base_getName, METH_NOARGS, "name"},
    {"getClassName", Base_getClassName, METH_NOARGS, "class name"},
    {"getTemplateName", Base_getTemplateName, METH_NOARGS, "template name"},
    {"getDataFields", Base_getDataFields, METH_NOARGS, "names of the Data"},
    {nullptr, nullptr, 0, nullptr},
};

// Gives null for a component that is no BaseObject. toPython hands out Sofa.BaseObject only after
// the same cast succeeded, so the methods of that type get a valid pointer.
BaseObject* objectOf(PyObject* self)
{
    return dynamic_cast<BaseObject*>(baseOf(self));
}

PyObject* BaseObject_getContext(PyObject* self, PyObject*)
{
    BaseObject* o = objectOf(self);
    // The wrapper type follows the dynamic type, so a context that is a Node arrives as Sofa.Node.
    return PythonFactory::toPython(o ? o->getContext() : nullptr);
}

PyObject* BaseObject_getPathName(PyObject* self, PyObject*)
{
    return PyUnicode_FromString(objectOf(self)->getPathName().c_str());
}

PyObject* BaseObject_getLinkPath(PyObject* self, PyObject*)
{
    return PyUnicode_FromString(("@" + objectOf(self)->getPathName()).c_str());
}

PyObject* BaseObject_init(PyObject* self, PyObject*)
{
    // Runs init of this one object only; Node_init handles the whole subtree, links and bwdInit
    // included.
    objectOf(self)->init();
    Py_RETURN_NONE;
}

PyObject* BaseObject_reinit(PyObject* self, PyObject*)
{
    objectOf(self)->reinit();
    Py_RETURN_NONE;
}

PyMethodDef BaseObject_methods[] = {
    {"getContext", BaseObject_getContext, METH_NOARGS, "the node holding the object"},
    {"getPathName", BaseObject_getPathName, METH_NOARGS, "path from the root"},
    {"getLinkPath", BaseObject_getLinkPath, METH_NOARGS, "link text naming the object"},
    {"init", BaseObject_init, METH_NOARGS, "initialises the object"},
    {"reinit", BaseObject_reinit, METH_NOARGS, "re-initialises the object after changes"},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* Node_createChild(PyObject* self, PyObject* args)
{
    const char* name = nullptr;
    Node* node = nodeOf(self);
    if (!node || !PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    // The smart pointer keeps the child alive until the wrapper has taken its own reference.
    Node::SPtr child = node->createChild(name);
    return PythonFactory::toPython(child.get());
}

// createObject("Type", name="n", template="Vec3d", field=value...): values go in as text, so
// "@path" strings make links, lists become space-separated values.
PyObject* Node_createObject(PyObject* self, PyObject* args, PyObject* kwargs)
{
    const char* type = nullptr;
    Node* node = nodeOf(self);
    if (!node || !PyArg_ParseTuple(args, "s", &type))
        return nullptr;
    core::objectmodel::BaseObjectDescription desc(type, type);
    if (kwargs) {
        PyObject *key = nullptr, *value = nullptr;
        Py_ssize_t pos = 0;
        // PyDict_Next lends key and value without adding references, so nothing is released here.
        // A keyword such as position=[[0, 0, 0], [1, 0, 0]] is stored as "0 0 0 1 0 0". A value
        // with no text form, such as None, stops the creation with a TypeError before the factory
        // is called.
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            std::string text;
            if (!python::pythonToText(value, text))
                return nullptr;
            desc.setAttribute(PyUnicode_AsUTF8(key), text);
        }
    }
    BaseObject::SPtr object = core::ObjectFactory::CreateObject(node, &desc);
    if (!object) {
        // The factory reports through the description, not through Python, so its messages are
        // joined here: "a" and "b" become "a; b".
        std::string reason;
        for (const std::string& e : desc.getErrors())
            reason += (reason.empty() ? "" : "; ") + e;
        PyErr_Format(PyExc_ValueError, "object '%s' of type %s not created: %s", desc.getName().c_str(), type,
                     reason.c_str());
        return nullptr;
    }
    return PythonFactory::toPython(object.get());
}

PyObject* Node_getObject(PyObject* self, PyObject* args)
{
    const char* name = nullptr;
    Node* node = nodeOf(self);
    if (!node || !PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    // A name that is not found gives None rather than an exception, because toPython maps null to
    // None.
    return PythonFactory::toPython(node->getObject(name));
}

PyObject* Node_getChild(PyObject* self, PyObject* args)
{
    const char* name = nullptr;
    Node* node = nodeOf(self);
    if (!node || !PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    return PythonFactory::toPython(node->getChild(name));
}

// Builds a new list of new wrappers from a range of smart pointers. It is a snapshot: adding to or
// removing from the list leaves the graph as it was.
template <class Range>
PyObject* wrapAll(const Range& range)
{
    python::PyRef list(PyList_New(0));
    if (!list)
        return nullptr;
    for (const auto& item : range) {
        const python::PyRef w(PythonFactory::toPython(item.get()));
        if (!w || PyList_Append(list.get(), w.get()) < 0)
            return nullptr;
    }
    return list.release();
}

PyObject* Node_getChildren(PyObject* self, PyObject*)
{
    Node* node = nodeOf(self);
    return node ? wrapAll(node->getChildren()) : nullptr;
}

PyObject* Node_getObjects(PyObject* self, PyObject*)
{
    Node* node = nodeOf(self);
    return node ? wrapAll(node->getObjects()) : nullptr;
}

PyObject* Node_getRoot(PyObject* self, PyObject*)
{
    Node* node = nodeOf(self);
    return node ? PythonFactory::toPython(node->getRoot()) : nullptr;
}

PyObject* Node_getParent(PyObject* self, PyObject*)
{
    Node* node = nodeOf(self);
    // The root has no parent, so it yields None.
    return node ? PythonFactory::toPython(node->getParent()) : nullptr;
}

PyObject* Node_getPathName(PyObject* self, PyObject*)
{
    Node* node = nodeOf(self);
    return node ? PyUnicode_FromString(node->getPathName().c_str()) : nullptr;
}

PyObject* Node_getLinkPath(PyObject* self, PyObject*)
{
    Node* node = nodeOf(self);
    return node ? PyUnicode_FromString(("@" + node->getPathName()).c_str()) : nullptr;
}

PyObject* Node_init(PyObject* self, PyObject*)
{
    Node* node = nodeOf(self);
    if (!node)
        return nullptr;
    node->init();
    Py_RETURN_NONE;
}

PyObject* Node_sendGUIEvent(PyObject* self, PyObject* args)
{
    const char *control = nullptr, *valueName = nullptr, *value = nullptr;
    Node* node = nodeOf(self);
    // All three arguments must be strings; a number as the value raises a TypeError, so scripts
    // convert it first.
    if (!node || !PyArg_ParseTuple(args, "sss", &control, &valueName, &value))
        return nullptr;
    // The event lives on the stack and ends with this call, so a listener must not keep a pointer
    // to it.
    core::objectmodel::GUIEvent event(control, valueName, value);
    node->propagateEvent(core::ExecParams::defaultInstance(), &event);
    Py_RETURN_NONE;
}

// createObject takes a third argument for keywords, so its pointer is cast to fit the table;
// METH_KEYWORDS makes Python call it with all three. Dropping that flag would break the call.
PyMethodDef Node_methods[] = {
    {"createChild", Node_createChild, METH_VARARGS, "adds a child node"},
    {"createObject", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Node_createObject)),
     METH_VARARGS | METH_KEYWORDS, "creates an object through the factory: type, then its Data as keywords"},
    {"getObject", Node_getObject, METH_VARARGS, "object of this node by name, or None"},
    {"getChild", Node_getChild, METH_VARARGS, "child node by name, or None"},
    {"getChildren", Node_getChildren, METH_NOARGS, "child nodes"},
    {"getObjects", Node_getObjects, METH_NOARGS, "objects of this node"},
    {"getRoot", Node_getRoot, METH_NOARGS, "root of the graph"},
    {"getParent", Node_getParent, METH_NOARGS, "parent node, or None"},
    {"getPathName", Node_getPathName, METH_NOARGS, "path from the root"},
    {"getLinkPath", Node_getLinkPath, METH_NOARGS, "link text naming the node"},
    {"init", Node_init, METH_NOARGS, "initialises the subtree"},
    {"sendGUIEvent", Node_sendGUIEvent, METH_VARARGS, "propagates a GUI event (control id, value name, value)"},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* Base_repr(PyObject* self)
{
    Base* b = baseOf(self);
    return PyUnicode_FromFormat("<%s '%s'>", b->getClassName().c_str(), b->getName().c_str());
}

} // namespace

// Each call makes a new wrapper, which points at the live Data and copies no value.
PyObject* PythonFactory::toPython(BaseData* data)
{
    if (!data)
        Py_RETURN_NONE;
    PyTypeObject* type = &Data_PyTypeObject;
    // The match is on the exact dynamic type, so a class derived from a bound one does not match
    // its entry. The first match wins, and without one the plain Sofa.Data is used.
    for (const PythonBoundType& bound : s_boundData)
        if (*bound.dataType == typeid(*data)) {
            type = bound.pyType;
            break;
        }
    // tp_alloc returns zeroed memory with a reference count of one; the type's constructor is not
    // run.
    PyObject* object = type->tp_alloc(type, 0);
    if (!object)
        return nullptr;
    auto* d = reinterpret_cast<PyData*>(object);
    d->data = data;
    // Holding the owner keeps the Data valid after the component has left the graph. A Data
    // without an owner gets no such protection and must outlive its wrapper.
    d->owner = data->getOwner();
    if (d->owner)
        d->owner->addRef();
    return object;
}

// Two calls for the same component give two distinct wrappers, which Python's "is" and "==" treat
// as different. Compare names or paths instead.
PyObject* PythonFactory::toPython(Base* object)
{
    if (!object)
        Py_RETURN_NONE;
    // Tries the specific types first and falls back to Sofa.Base, so the script gets the methods
    // that suit the component.
    PyTypeObject* type = dynamic_cast<Node*>(object)         ? &Node_PyTypeObject
                         : dynamic_cast<BaseObject*>(object) ? &BaseObject_PyTypeObject
                                                             : &Base_PyTypeObject;
    PyObject* wrapper = type->tp_alloc(type, 0);
    if (!wrapper)
        return nullptr;
    reinterpret_cast<PyBase*>(wrapper)->object = object;
    // Paired with the release in Base_dealloc; without it the wrapper could outlive the component.
    object->addRef();
    return wrapper;
}

// Accepts Sofa.Data and types derived from it, and returns a pointer the caller does not own. Null
// sets no exception, which lets Data_setParent go on to try the argument as text.
BaseData* PythonFactory::getData(PyObject* object)
{
    if (!object || !PyObject_TypeCheck(object, &Data_PyTypeObject))
        return nullptr;
    return reinterpret_cast<PyData*>(object)->data;
}

// Works as getData does: nodes and objects pass because their types derive from Sofa.Base, and a
// mismatch gives null with no exception.
Base* PythonFactory::getBase(PyObject* object)
{
    if (!object || !PyObject_TypeCheck(object, &Base_PyTypeObject))
        return nullptr;
    return baseOf(object);
}

} // namespace sofa

namespace {
// Slots not set here stay null until PyType_Ready fills them from the base type. That includes
// tp_alloc, which toPython calls. The size must cover the whole wrapper struct, or the pointers
// behind the Python header would fall outside the allocation.
PyTypeObject makeType(const char* name, Py_ssize_t size, const char* doc)
{
    PyTypeObject t{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1); // static types are never freed
    t.tp_name = name;
    t.tp_basicsize = size;
    // BASETYPE allows Python classes to derive from these types.
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t.tp_doc = doc;
    return t;
}

PyTypeObject makeDataType()
{
    PyTypeObject t = makeType("Sofa.Data", sizeof(sofa::PyData), "A Data of a scene component");
    t.tp_dealloc = sofa::Data_dealloc;
    t.tp_str = sofa::Data_str;
    t.tp_methods = sofa::Data_methods;
    t.tp_getset = sofa::Data_getset;
    // Lets scripts call Sofa.Data(); the result has null pointers, which dataOrRaise and
    // Data_dealloc allow for.
    t.tp_new = PyType_GenericNew;
    return t;
}

// Sets no tp_new, unlike makeDataType: component wrappers get their object from toPython. A null
// base means Python's own object type.
PyTypeObject makeBaseType(const char* name, PyMethodDef* methods, PyTypeObject* base)
{
    PyTypeObject t = makeType(name, sizeof(sofa::PyBase), "A scene component");
    t.tp_dealloc = sofa::Base_dealloc;
    t.tp_getattro = sofa::Base_getattro;
    t.tp_setattro = sofa::Base_setattro;
    t.tp_repr = sofa::Base_repr;
    t.tp_methods = methods;
    t.tp_base = base;
    return t;
}
} // namespace

// Filled by a function call during static initialisation, so static initialisers in other source
// files must not rely on these types.
PyTypeObject Data_PyTypeObject = makeDataType();
PyTypeObject Base_PyTypeObject = makeBaseType("Sofa.Base", sofa::Base_methods, nullptr);
// Deriving from Sofa.Base gives objects and nodes findData, getName and the rest, and lets getBase
// accept them. Only the address of the base is taken here.
PyTypeObject BaseObject_PyTypeObject = makeBaseType("Sofa.BaseObject", sofa::BaseObject_methods, &Base_PyTypeObject);
PyTypeObject Node_PyTypeObject = makeBaseType("Sofa.Node", sofa::Node_methods, &Base_PyTypeObject);
