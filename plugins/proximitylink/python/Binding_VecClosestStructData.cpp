/*
 * Gives Python access to a vector of closest-point records through five attributes, each seen as a
 * list with one entry per record. Getters build new lists through listOfRecords, while setters go
 * through assign, which edits existing records in place and does not change their number. The type
 * object is filled during static initialization and becomes usable once
 * addVecClosestStructDataType has readied and registered it.
 */
#include "proximitylink/python/Binding_VecClosestStructData.h"

#include "proximitylink/ClosestStruct.h"
#include "sofa/python/PythonFactory.h"

#include <cmath>

namespace sofa {
namespace component {

namespace {

typedef Data<VecClosestStruct> ClosestData;

// On a null result the Python error is already set, so callers just return their own failure
// value.
ClosestData* closestData(PyObject* self)
{
    auto* d = dynamic_cast<ClosestData*>(reinterpret_cast<PyData*>(self)->data);
    if (!d)
        PyErr_BadArgument();
    return d;
}

PyObject* vec3ToList(const defaulttype::Vec3d& v)
{
    return Py_BuildValue("[ddd]", v[0], v[1], v[2]);
}

// The result is a snapshot: changing an element of the returned list leaves the record alone, and
// only assigning the whole attribute writes back. The list takes over the reference that entry
// returns, so entry must return a new one.
template <class F>
PyObject* listOfRecords(PyObject* self, F entry)
{
    ClosestData* d = closestData(self);
    if (!d)
        return nullptr;
    const VecClosestStruct& records = d->getValue();
    PyObject* list = PyList_New(Py_ssize_t(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i)
        PyList_SET_ITEM(list, Py_ssize_t(i), entry(records[i]));
    return list;
}

PyObject* getIsPlane(PyObject* self, void*)
{
    return listOfRecords(self, [](const ClosestStruct& c) { return PyLong_FromLong(c.isPlane ? 1 : 0); });
}
PyObject* getDist(PyObject* self, void*)
{
    return listOfRecords(self, [](const ClosestStruct& c) { return PyFloat_FromDouble(c.dist); });
}
PyObject* getU(PyObject* self, void*)
{
    return listOfRecords(self, [](const ClosestStruct& c) { return vec3ToList(c.u); });
}
PyObject* getN(PyObject* self, void*)
{
    return listOfRecords(self, [](const ClosestStruct& c) { return vec3ToList(c.n); });
}
PyObject* getIndexWeights(PyObject* self, void*)
{
    return listOfRecords(self, [](const ClosestStruct& c) {
        PyObject* pairs = PyList_New(0);
        for (const auto& iw : c.indexWeights) {
            PyObject* pair = Py_BuildValue("[Id]", iw.first, iw.second);
            // Appending takes its own reference, unlike PyList_SET_ITEM, so the local one is
            // released afterwards.
            PyList_Append(pairs, pair);
            Py_DECREF(pair);
        }
        return pairs;
    });
}

// Expected form of one record's entry: a number, a list of coordinates, or a list of [index,
// weight] lists.
enum class Kind { Scalar, List, ListOfLists };

// Judges a whole value by its first entry. An indexWeights value that starts with an empty list is
// therefore not a ListOfLists, and assign ignores it entirely.
bool hasKind(PyObject* first, Kind kind)
{
    switch (kind) {
    case Kind::Scalar:
        return !PyList_Check(first);
    case Kind::List:
        return PyList_Check(first);
    case Kind::ListOfLists:
        return PyList_Check(first) && PyList_Size(first) > 0 && PyList_Check(PyList_GetItem(first, 0));
    }
    return false;
}

// Writes the first min(list, records) records through `write(record, entry)`, which returns false
// after setting a Python error. Values that are not lists of the expected kind change nothing; an
// empty list reads the empty text, which leaves the records as they are but counts as an edit.
template <class F>
int assign(PyObject* self, PyObject* value, Kind kind, F write)
{
    ClosestData* d = closestData(self);
    if (!d)
        return -1;
    // Python passes null when the attribute is deleted.
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "cannot delete this attribute");
        return -1;
    }
    if (!PyList_Check(value))
        return 0;
    if (PyList_Size(value) == 0) {
        d->read("");
        return 0;
    }
    if (!hasKind(PyList_GetItem(value, 0), kind))
        return 0;
    VecClosestStruct& records = *d->beginEdit();
    // Five values for 3 records write 3, and two values leave the third record as it was.
    const std::size_t n = std::min<std::size_t>(std::size_t(PyList_Size(value)), records.size());
    bool ok = true;
    // Stops at the first failed entry; records before it keep their new values. The edit is closed
    // in either case.
    for (std::size_t i = 0; i < n && ok; ++i)
        ok = write(records[i], PyList_GetItem(value, Py_ssize_t(i)));
    d->endEdit();
    return ok ? 0 : -1;
}

// PyFloat_AsDouble returns -1.0 on failure, which is also a valid number, so the pending error
// tells them apart.
bool toDouble(PyObject* o, double& out)
{
    out = PyFloat_AsDouble(o);
    return !(out == -1.0 && PyErr_Occurred());
}

// Components without a value keep the old one: [1, 2] written to (7, 8, 9) gives (1, 2, 9). Values
// past the third are ignored.
bool writeVec3(defaulttype::Vec3d& v, PyObject* entry)
{
    if (!PyList_Check(entry))
        return true; // later entries of another kind are skipped
    const Py_ssize_t n = std::min<Py_ssize_t>(3, PyList_Size(entry));
    for (Py_ssize_t k = 0; k < n; ++k)
        if (!toDouble(PyList_GetItem(entry, k), v[std::size_t(k)]))
            return false;
    return true;
}

int setIsPlane(PyObject* self, PyObject* value, void*)
{
    return assign(self, value, Kind::Scalar, [](ClosestStruct& c, PyObject* e) {
        // Converting into a local leaves the flag untouched on failure. Any nonzero number counts
        // as true, 0.5 included.
        double x = 0;
        if (!toDouble(e, x))
            return false;
        c.isPlane = x != 0.0 || std::isnan(x);
        return true;
    });
}
int setDist(PyObject* self, PyObject* value, void*)
{
    return assign(self, value, Kind::Scalar, [](ClosestStruct& c, PyObject* e) { return toDouble(e, c.dist); });
}
int setU(PyObject* self, PyObject* value, void*)
{
    return assign(self, value, Kind::List, [](ClosestStruct& c, PyObject* e) { return writeVec3(c.u, e); });
}
int setN(PyObject* self, PyObject* value, void*)
{
    return assign(self, value, Kind::List, [](ClosestStruct& c, PyObject* e) { return writeVec3(c.n, e); });
}
int setIndexWeights(PyObject* self, PyObject* value, void*)
{
    return assign(self, value, Kind::ListOfLists, [](ClosestStruct& c, PyObject* e) {
        if (!PyList_Check(e))
            return true;
        // The new pairs replace the old ones rather than merge with them. Entries that are not
        // two-element lists are skipped, so a record can end up with no weights.
        c.indexWeights.clear();
        for (Py_ssize_t k = 0; k < PyList_Size(e); ++k) {
            PyObject* pair = PyList_GetItem(e, k);
            if (!PyList_Check(pair) || PyList_Size(pair) != 2)
                continue;
            double index = 0, weight = 0;
            if (!toDouble(PyList_GetItem(pair, 0), index) || !toDouble(PyList_GetItem(pair, 1), weight))
                return false;
            // The index arrives as a double and loses its fraction: 2.9 becomes 2.
            c.indexWeights.insert({static_cast<unsigned int>(std::trunc(index)), weight});
        }
        return true;
    });
}

// Python keeps a pointer to this table, so it must outlive the type. The all-null row marks its
// end.
PyGetSetDef s_getset[] = {
    {"isPlane", getIsPlane, setIsPlane, nullptr, nullptr},
    {"dist", getDist, setDist, nullptr, nullptr},
    {"u", getU, setU, nullptr, nullptr},
    {"n", getN, setN, nullptr, nullptr},
    {"indexWeights", getIndexWeights, setIndexWeights, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject makeType()
{
    PyTypeObject t{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1); // static types are never freed
    t.tp_name = "Sofa.VecClosestStructData";
    // The same size as PyData, which closestData relies on when it casts self.
    t.tp_basicsize = sizeof(PyData);
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t.tp_getset = s_getset;
    // The base lives in the scripting plugin, loaded before this library.
    t.tp_base = &Data_PyTypeObject;
    return t;
}

} // namespace

// The Python module must exist before the first call, because that call uses up the single attempt
// even when it finds no module.
void addVecClosestStructDataType()
{
    static bool first = true;
    if (!first)
        return;
    first = false;
    PyObject* module = PythonFactory::s_sofaPythonModule;
    if (!module)
        return;
    PyGILState_STATE gil = PyGILState_Ensure();
    if (PyType_Ready(&VecClosestStructData_PyTypeObject) == 0) {
        // PyModule_AddObject takes over a reference on success; this one is for the module, so the
        // static object keeps its own.
        Py_INCREF(&VecClosestStructData_PyTypeObject);
        PyModule_AddObject(module, "VecClosestStructData",
                           reinterpret_cast<PyObject*>(&VecClosestStructData_PyTypeObject));
        PythonFactory::s_boundData.push_back(PythonBoundType::of<VecClosestStruct>(&VecClosestStructData_PyTypeObject));
    } else {
        // A failed setup leaves the type unregistered and no Python error pending for unrelated
        // code to trip over.
        PyErr_Clear();
    }
    PyGILState_Release(gil);
}

} // namespace component
} // namespace sofa

PyTypeObject VecClosestStructData_PyTypeObject = sofa::component::makeType();
