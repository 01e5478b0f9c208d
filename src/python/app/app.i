// _app: the application's projects, module parameters and context, the deformation drivers, logging and
// the change signals, for scripts run by the front end or by morva-batch.
%module app

%include "morva_common.i"

%{
#include "ScriptLog.h"
#include "ScriptObjects.h"

#include "context/Context.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"
#include "ScriptRegistry.h"
#include "deformation/IntermediateTargetsInterface.h"
#include "deformation/PhysPosiDeform.h"
#include "deformation/ScalingDrivers.h"
#include "units/Units.h"

#include <list>
#include <new>
#include <stdexcept>
%}

// Every native failure becomes a Python exception; nothing escapes into the interpreter. Runtime errors
// are also logged, as every other failure of the application is.
%{
namespace {

// A Python error set by our own code inside an operation (a slice bound refused, for instance).
struct MorvaPythonErrorSet
{
};

// Called in a catch block: sets the Python exception for the exception being handled.
void morvaSetPythonError()
{
    try {
        throw;
    } catch (const MorvaPythonErrorSet&) {
    } catch (const std::out_of_range& e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::runtime_error& e) {
        morva::scriptfunctions::logCritical(e.what());
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown native exception");
    }
}

} // namespace
%}

%define MORVA_APP_GUARD
%exception {
  try {
    $action
  } catch (...) {
    morvaSetPythonError();
    SWIG_fail;
  }
}
%enddef
MORVA_APP_GUARD

%include "morva_iterators.i"
MORVA_APP_GUARD
%include "containers.i"

// Objects. None raises ValueError. Objects a project lends carry their project's pointer object behind them
// (appended by the accessors of the wrapper script), which keeps the project alive; an explicit delete of
// the project clears that pointer object's own flag, so the lent objects then raise ReferenceError even
// when a new object took the freed address. delete_* refuses objects that Python does not own.
%{
namespace {

struct MorvaFound
{
    SwigPyObject* object = nullptr;
    SwigPyObject* owner = nullptr;
};

// The pointer object of type `type` behind the argument, and the project pointer object chained after it.
MorvaFound morvaFind(PyObject* input, swig_type_info* type)
{
    MorvaFound found;
    for (SwigPyObject* o = SWIG_Python_GetSwigThis(input); o; o = morvaNext(o)) {
        if (!found.object) {
            if (o->ty == type)
                found.object = o;
        } else if (o->ty == SWIGTYPE_p_morva__Project) {
            found.owner = o;
            break;
        }
    }
    return found;
}

bool morvaLiveProject(const SwigPyObject* o)
{
    const auto* project = static_cast<const morva::Project*>(o->ptr);
    return o->own ? morva::scriptobjects::owned(project) : morva::scriptobjects::isContextProject(project);
}

template <class T>
bool morvaLive(const MorvaFound& found, const T* object)
{
    if (found.owner)
        return morvaLiveProject(found.owner) && morva::scriptobjects::partOf(static_cast<const morva::Project*>(found.owner->ptr), object);
    return morva::scriptobjects::reachable(object);
}

template <>
bool morvaLive(const MorvaFound& found, const morva::Project*)
{
    return morvaLiveProject(found.object);
}

template <>
bool morvaLive(const MorvaFound& found, const morva::ModuleParameter* parameters)
{
    if (found.object->own)
        return morva::scriptobjects::owned(parameters);
    if (found.owner)
        return morvaLiveProject(found.owner) && morva::scriptobjects::partOf(static_cast<const morva::Project*>(found.owner->ptr), parameters);
    return morva::scriptobjects::reachable(parameters);
}

// 0 when the argument may be used; otherwise sets the Python error and returns -1.
template <class T>
int morvaCheckObject(PyObject* input, swig_type_info* type, bool disown, const char* function, int position,
                     const char* native)
{
    if (input == Py_None) {
        morvaArgumentError(PyExc_ValueError, "invalid null reference ", function, position, native);
        return -1;
    }
    const MorvaFound found = morvaFind(input, type);
    if (!found.object)
        return 0; // the conversion reports the wrong type
    if (disown && !found.object->own) {
        PyErr_Format(PyExc_ValueError, "%s: the object is not owned by this Python object (borrowed, or already "
                     "deleted)", function);
        return -1;
    }
    if (!morvaLive(found, static_cast<const T*>(found.object->ptr))) {
        PyErr_Format(PyExc_ReferenceError, "in method '%s', argument %d: the object was deleted with its owner",
                     function, position);
        return -1;
    }
    return 0;
}

} // namespace
%}

%define MORVA_CHECKED_OBJECT(TYPE)
%typemap(in) TYPE * (void* argp = 0, int res = 0), const TYPE * (void* argp = 0, int res = 0),
             TYPE & (void* argp = 0, int res = 0), const TYPE & (void* argp = 0, int res = 0) {
  if (morvaCheckObject<TYPE>($input, $descriptor(TYPE *), ($disown) != 0, "$symname", $argnum, "$1_type") != 0)
    SWIG_fail;
  res = SWIG_ConvertPtr($input, &argp, $descriptor(TYPE *), $disown | 0);
  if (!SWIG_IsOK(res))
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  $1 = reinterpret_cast<$1_ltype>(argp);
}
// Read again once every argument is converted: a dictionary's or a sequence's Python code may have
// deleted the object (a delete takes one argument: nothing runs after its conversion).
%typemap(check) TYPE *, const TYPE *, TYPE &, const TYPE & {
  if (std::strncmp("$symname", "delete_", 7) != 0) {
    if (!$1) {
      morvaArgumentError(PyExc_ValueError, "invalid null reference ", "$symname", $argnum, "$1_type");
      SWIG_fail;
    }
    if (morvaCheckObject<TYPE>(swig_obj[$argnum - 1], $descriptor(TYPE *), false, "$symname", $argnum,
                               "$1_type") != 0 ||
        !morvaStillThere(swig_obj[$argnum - 1], $1, $descriptor(TYPE *), "$symname", $argnum))
      SWIG_fail;
  }
}
%enddef

MORVA_CHECKED_OBJECT(morva::Project)
MORVA_CHECKED_OBJECT(morva::ModuleParameter)
MORVA_CHECKED_OBJECT(morva::korpo::HumanBodyModel)
MORVA_CHECKED_OBJECT(morva::korpo::EnvironmentModels)
MORVA_CHECKED_OBJECT(morva::korpo::TargetList)

// Control-point sets are made and deleted by _korpo: read again once every argument is converted.
%typemap(check) morva::korpo::InteractionControlPoint & {
  if (!morvaStillThere(swig_obj[$argnum - 1], $1, $descriptor(morva::korpo::InteractionControlPoint *), "$symname",
                       $argnum))
    SWIG_fail;
}

// The kriging parameters read their reference body model: it must be set, and its project alive.
%typemap(check) morva::IntermediateTargetsInterface & {
  if (!$1->referenceModel()) {
    PyErr_Format(PyExc_ValueError, "in method '%s', argument %d: the kriging parameters have no reference body model",
                 "$symname", $argnum);
    SWIG_fail;
  }
  if (!morva::scriptregistry::referenceAlive($1, $1->referenceModel())) {
    PyErr_Format(PyExc_ReferenceError, "in method '%s', argument %d: the kriging parameters' reference body model "
                 "was deleted with its project", "$symname", $argnum);
    SWIG_fail;
  }
}

// _FieldWarp reads body models only while their project lives, which only this module knows.
%{
namespace {
unsigned long long morvaModelGeneration(const void* model)
{
    return morva::scriptobjects::generation(static_cast<const morva::korpo::HumanBodyModel*>(model));
}
} // namespace
%}
%init %{
  morva::scriptregistry::setModelGeneration(&morvaModelGeneration);
%}

%typemap(check) morva::Context * {
  if (!$1) {
    morvaArgumentError(PyExc_ValueError, "invalid null reference ", "$symname", $argnum, "$1_type");
    SWIG_fail;
  }
}

%typemap(out) std::list<unsigned int> {
  $result = PyTuple_New(static_cast<Py_ssize_t>($1.size()));
  if (!$result)
    SWIG_fail;
  Py_ssize_t index = 0;
  for (unsigned int value : $1)
    PyTuple_SET_ITEM($result, index++, PyLong_FromUnsignedLong(value));
}

namespace morva {
class IntermediateTargetsInterface;
namespace korpo {
class InteractionControlPoint;
class HumanBodyModel;
class EnvironmentModels;
class TargetList;
class FEModel;
class Metadata;
}

%constant int Length_m = static_cast<int>(morva::units::Length::m);
%constant int Length_dm = static_cast<int>(morva::units::Length::dm);
%constant int Length_cm = static_cast<int>(morva::units::Length::cm);
%constant int Length_mm = static_cast<int>(morva::units::Length::mm);

%nodefaultctor ModuleParameter;
%nodefaultdtor ModuleParameter;
class ModuleParameter
{
public:
    bool getBool(const std::string& module, const std::string& parameter) const;
    unsigned int getUInt(const std::string& module, const std::string& parameter) const;
    std::list<unsigned int> getListUInt(const std::string& module, const std::string& parameter) const;
    double getDouble(const std::string& module, const std::string& parameter) const;
    %extend {
        // The value converts to the entry's current type: a parameter never changes type.
        void setBool(const std::string& module, const std::string& parameter, bool value)
        {
            $self->set(module, parameter, value);
        }
        void setInt(const std::string& module, const std::string& parameter, int value)
        {
            $self->set(module, parameter, value);
        }
        void setFloat(const std::string& module, const std::string& parameter, float value)
        {
            $self->set(module, parameter, value);
        }
        ModuleParameter()
        {
            return morva::scriptobjects::adoptParameters(new morva::ModuleParameter());
        }
        ~ModuleParameter()
        {
            morva::scriptobjects::destroyParameters($self);
        }
    }
};

%nodefaultctor Project;
%nodefaultdtor Project;
// Lent objects carry the project's pointer object: it keeps the project alive and tells when it was deleted.
%pythonappend Project::moduleParameter %{
    val.this.append(self.this)
%}
%pythonappend Project::model %{
    val.append(self.this)
%}
%pythonappend Project::environment %{
    val.append(self.this)
%}
%pythonappend Project::target %{
    val.append(self.this)
%}
class Project
{
public:
    void read(const std::string& projectFile);
    void write(const std::string& projectFile);
    void loadTarget(const std::string& targetFile);
    void importModel(const std::string& modelRulesFile);
    void exportModel(const std::string& directory);
    korpo::HumanBodyModel& model();
    korpo::EnvironmentModels& environment();
    korpo::TargetList& target();
    ModuleParameter& moduleParameter();
    // Fills the two sets from the project's control points: for each target name (in key order), the
    // named source set. A dictionary or a mapStringString gives the pairs.
    void collectControlPoints(korpo::InteractionControlPoint& source, korpo::InteractionControlPoint& target,
                              std::map<std::string, std::string> pairs);
    %extend {
        Project()
        {
            return morva::scriptobjects::adoptProject(new morva::Project());
        }
        // A file that cannot be read destroys the half-built project: the caller gets the error only.
        Project(const std::string& projectFile)
        {
            return morva::scriptobjects::adoptProject(new morva::Project(projectFile));
        }
        ~Project()
        {
            morva::scriptobjects::destroyProject($self);
        }
    }
};

%nodefaultctor Context;
%nodefaultdtor Context;
class Context
{
public:
    static Context& instance();
    bool busyTaskCancelRequested() const;
    void addNewHistory(const std::string& name);
    %extend {
        Project& project()
        {
            morva::Project& project = $self->project();
            morva::scriptobjects::noteContextProject(&project);
            return project;
        }
    }
};

void physPosiDeform(Project& project, const korpo::TargetList& targets);
void applyTargetScalingParameter(Project& project, const korpo::TargetList& targets);
void readContourCL(korpo::FEModel& model, korpo::Metadata& metadata);
void importSimplifiedScalableModel(Project& project, const std::string& path);
void applyAnthropoScalingTarget(Project& project, const korpo::TargetList& targets,
                                const bool& useIntermediateTargets = true, const bool& useGeodesicSkin = true,
                                const bool& useIntermediateBones = true, const bool& useIntermediateSkin = true,
                                const bool& useIntermediateDomains = true);
void loadTargetCPs(Project& project, const std::string& path, const std::string& name);
void loadSourceCPs(Project& project, const std::string& path, const std::string& name);
void applyCPScalingTarget(Project& project, IntermediateTargetsInterface& kriging, bool useIntermediateTargets);

} // namespace morva

namespace morva {
namespace scriptfunctions {
void logDebug(const std::string& text);
void logInfo(const std::string& text);
void logWarning(const std::string& text);
void logError(const std::string& text);
void logSuccess(const std::string& text);
void logStart(const std::string& text);
void logDone(const std::string& text = std::string());
std::string tempDirectoryPath(const std::string& name = std::string());
void modelUpdated();
void metadataChanged();
void targetChanged();
void historyListChanged();
}
}

%include "docstrings.i"
