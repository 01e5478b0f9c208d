#pragma once

// Python.h must come first: it sets feature macros for the system headers.
#include <Python.h>

#include "sofa/core/objectmodel/Data.h"

#include <typeinfo>
#include <vector>

namespace sofa {
namespace core {
namespace objectmodel {
class Base;
}
} // namespace core

/// Layout of "Sofa.Data" objects and of the bound Data types derived from it: the Data wrapped
/// (null for an object made from Python) and the component that owns it, kept alive meanwhile.
struct PyData
{
    PyObject_HEAD core::objectmodel::BaseData* data;
    core::objectmodel::Base* owner;
};

/// A Python type that scripts get for every Data of one C++ type, instead of "Sofa.Data".
struct PythonBoundType
{
    const std::type_info* dataType; ///< typeid of the Data class, e.g. Data<vector<double>>
    PyTypeObject* pyType;

    template <class T>
    static PythonBoundType of(PyTypeObject* type)
    {
        return PythonBoundType{&typeid(Data<T>), type};
    }
};

/// What the scripting plugin shares with other plugins that add Python types.
class PythonFactory
{
public:
    /// The module "Sofa", once the scripting plugin is initialised.
    static PyObject* s_sofaPythonModule;
    /// Bound Data types, searched in order.
    static std::vector<PythonBoundType> s_boundData;

    /// New reference to a Python object wrapping the Data (of its bound type when one matches).
    static PyObject* toPython(core::objectmodel::BaseData* data);
    /// New reference to a "Sofa.Node" or "Sofa.BaseObject" wrapping the component, or None.
    static PyObject* toPython(core::objectmodel::Base* object);
    /// The Data wrapped by a "Sofa.Data" object, or null.
    static core::objectmodel::BaseData* getData(PyObject* object);
    /// The component wrapped by a "Sofa.Base" object, or null.
    static core::objectmodel::Base* getBase(PyObject* object);
};

} // namespace sofa

/// The type "Sofa.Data"; bound Data types derive from it.
extern PyTypeObject Data_PyTypeObject;
/// "Sofa.Base" and its two kinds.
extern PyTypeObject Base_PyTypeObject;
extern PyTypeObject BaseObject_PyTypeObject;
extern PyTypeObject Node_PyTypeObject;
