// _korpo: the body-model library's objects that scripts make themselves and hand to the other modules
// through the shared type table: control-point sets, which Project_collectControlPoints fills and
// IntermediateTargetsInterface_setControlPoints reads.
%module korpo

%include "morva_common.i"

%{
#include "korpo/InteractionControlPoint.h"

#include <new>
#include <stdexcept>
%}

%exception {
  try {
    $action
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    SWIG_fail;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    SWIG_fail;
  }
}

// A destroyed set is forgotten by the Python objects that carried it.
%exception morva::korpo::InteractionControlPoint::~InteractionControlPoint {
  morvaForgetDeleted(swig_obj[0], arg1);
  $action
}

namespace morva {
namespace korpo {
class InteractionControlPoint
{
public:
    InteractionControlPoint();
    ~InteractionControlPoint();
    unsigned int getNbControlPt() const;
};
} // namespace korpo
} // namespace morva

// One-line help on the proxy only: the flat functions keep no documentation string.
%pythoncode %{
InteractionControlPoint.__doc__ = "A control-point set, filled by Project.collectControlPoints."
InteractionControlPoint.getNbControlPt.__doc__ = "The number of control points in the set."
%}
