// _FieldWarp: the kriging parameters object for scripts: made here (optionally on a body model), given
// its control points and parameters, then handed to applyCPScalingTarget of _app through the shared type
// table. It also carries the iterator functions, which work on iterators that _app makes.
%module FieldWarp

%include "morva_common.i"

%{
#include "ScriptRegistry.h"
#include "deformation/IntermediateTargetsInterface.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <new>
#include <stdexcept>
%}

%include "morva_iterators.i"

// Nothing native may end the interpreter: what the class or the body-model library throws (a kriging
// object without a reference model, a control-point set it cannot read, exhausted memory) becomes a
// Python exception.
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

// A body model is read only while its project lives (the check comes from _app, which makes projects).
%typemap(check) morva::korpo::HumanBodyModel * {
  if ($1 && !morva::scriptregistry::modelAlive($1)) {
    PyErr_Format(PyExc_ReferenceError, "in method '%s', argument %d: the body model was deleted with its project",
                 "$symname", $argnum);
    SWIG_fail;
  }
}

// Control points are read on the reference model, which must be set and alive.
%exception morva::IntermediateTargetsInterface::setControlPoints {
  if (!arg1->referenceModel()) {
    PyErr_SetString(PyExc_ValueError, "in method 'IntermediateTargetsInterface_setControlPoints': the kriging "
                    "parameters have no reference body model (construct them on one, or call setRefKORPO)");
    SWIG_fail;
  }
  if (!morva::scriptregistry::referenceAlive(arg1, arg1->referenceModel())) {
    PyErr_SetString(PyExc_ReferenceError, "in method 'IntermediateTargetsInterface_setControlPoints': the "
                    "reference body model was deleted with its project");
    SWIG_fail;
  }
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

// A destroyed object is forgotten by the Python objects that carried it.
%exception morva::IntermediateTargetsInterface::~IntermediateTargetsInterface {
  morva::scriptregistry::forgetReference(arg1);
  morvaForgetDeleted(swig_obj[0], arg1);
  $action
}

// numpy's array interface is loaded as the module starts (nothing here uses it yet): a module that
// needs numpy fails to import where numpy cannot be loaded.
%init %{
  if (_import_array() < 0) {
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
    return NULL;
  }
%}

// The proxy keeps the body model's Python object, and with it the model's project, while it refers to it.
%pythonappend morva::IntermediateTargetsInterface::IntermediateTargetsInterface %{
    self._reference_model = args[0] if args else None
%}
%pythonappend morva::IntermediateTargetsInterface::setRefKORPO %{
    self._reference_model = model
%}

namespace morva {
namespace korpo {
class HumanBodyModel;
class InteractionControlPoint;
}

class IntermediateTargetsInterface
{
public:
    ~IntermediateTargetsInterface();
    // The reference model is kept with its project's generation: a model of a project deleted since,
    // even at the same address as a new project's, is then refused.
    %extend {
        IntermediateTargetsInterface()
        {
            auto* kriging = new morva::IntermediateTargetsInterface();
            morva::scriptregistry::setReferenceGeneration(kriging, 0);
            return kriging;
        }
        IntermediateTargetsInterface(korpo::HumanBodyModel* model)
        {
            auto* kriging = new morva::IntermediateTargetsInterface(model);
            morva::scriptregistry::setReferenceGeneration(kriging, morva::scriptregistry::modelGeneration(model));
            return kriging;
        }
        void setRefKORPO(korpo::HumanBodyModel* model)
        {
            $self->setRefKORPO(model);
            morva::scriptregistry::setReferenceGeneration($self, morva::scriptregistry::modelGeneration(model));
        }
    }
    void setControlPoints(korpo::InteractionControlPoint& source, korpo::InteractionControlPoint& target);
    // The setters' results (whether the value changed) are not handed to scripts.
    void setUseGeodesicSkin(bool value);
    void setUseSkinThreshold(double value);
    void setUseBonesThreshold(double value);
    void setDecimationRadius(double value);
    void setNuggetRadius(double value);
    void setDecimationDeviation(double value);
    void setNuggetScaleSkin(double value);
    void setNuggetScaleBones(double value);
    void setUseDefaultNugget(bool value);
    void setGeoDistancePrecision(double value);
    void setSplitBoxOverlap(double value);
    void setNuggetBoneWeight(double value);
    void setFixBones(bool value);
    void setUseIntermediateBones(bool value);
    void setUseIntermediateSkin(bool value);
    void setUseIntermediateDomains(bool value);
};
} // namespace morva

// One-line help on the proxy only: the flat functions keep no documentation string.
%pythoncode %{
IntermediateTargetsInterface.__doc__ = ("Kriging parameters for applyCPScalingTarget; IntermediateTargetsInterface() or "
                                        "IntermediateTargetsInterface(project.model()).")
IntermediateTargetsInterface.setRefKORPO.__doc__ = "Sets the reference body model (a project's model(), lent)."
IntermediateTargetsInterface.setControlPoints.__doc__ = ("setControlPoints(source, target): reads the source and "
                                                         "target control-point sets on the reference model.")
%}
