// One-line help for the wrapper script's classes and functions, where a name does not say enough. Set
// on the proxies only: the flat functions of _app keep no documentation string.
%pythoncode %{
def _document(target, text, /, **members):
    target.__doc__ = text
    for name, member_text in members.items():
        getattr(target, name).__doc__ = member_text


_document(SwigPyIterator, "A position in a Listui, vecDouble or mapStringString; value() reads the element there.",
          incr="Moves forward n positions (default 1) and returns the iterator.",
          decr="Moves backward n positions (default 1) and returns the iterator.",
          distance="Number of steps from this position to the other iterator's.",
          equal="True when both iterators stand at the same position.",
          copy="A new iterator at the same position.",
          previous="Moves backward one position and returns the element there.",
          advance="Moves forward n positions (backward when n is negative) and returns the iterator.")
_document(Listui, "A list of unsigned 32-bit integers; Listui(), Listui(sequence), Listui(n) or Listui(n, value).",
          iterator="An iterator over the elements, first to last.",
          begin="An iterator at the first element (for insert and erase).",
          end="An iterator past the last element (for insert and erase).",
          rbegin="A reverse iterator at the last element.",
          rend="A reverse iterator before the first element.",
          erase="Removes the element at a position (or from a first position up to a last one); returns an "
                "iterator at the element that followed.",
          insert="insert(position, value) inserts before the position and returns an iterator at the new "
                 "element; insert(position, n, value) inserts n copies.",
          assign="assign(n, value): the list becomes n copies of the value.",
          resize="resize(n[, value]): removes elements from the back, or appends 0 (or the value), up to n elements.",
          get_allocator="The list's allocator object (it offers nothing further).")
_document(vecDouble, "A vector of doubles; vecDouble(), vecDouble(sequence), vecDouble(n) or vecDouble(n, value).",
          iterator=Listui.iterator.__doc__, begin=Listui.begin.__doc__, end=Listui.end.__doc__,
          rbegin=Listui.rbegin.__doc__, rend=Listui.rend.__doc__, erase=Listui.erase.__doc__,
          insert=Listui.insert.__doc__, assign=Listui.assign.__doc__, resize=Listui.resize.__doc__,
          reserve="reserve(n): makes room for n elements without adding any.",
          capacity="Number of elements the vector has room for.",
          get_allocator="The vector's allocator object (it offers nothing further).")
_document(mapStringString, "A map of strings to strings in byte-wise key order; mapStringString() or "
                           "mapStringString(dict).",
          asdict="The entries as a dictionary.",
          key_iterator="An iterator over the keys in order.",
          value_iterator="An iterator over the values in key order.",
          find="An iterator at the key's entry, or end() when there is none.",
          lower_bound="An iterator at the first entry whose key is not below the given one.",
          upper_bound="An iterator at the first entry whose key is above the given one.",
          erase="Removes the key's entry and returns the number removed (0 or 1), or removes the entry at a "
                "position (or from a first position up to a last one).",
          get_allocator="The map's allocator object (it offers nothing further).")
_document(ModuleParameter, "The modules' settings, each named by a module and a parameter; "
                           "ModuleParameter() holds the defaults.",
          getBool="getBool(module, parameter): the setting as True or False.",
          getUInt="getUInt(module, parameter): the setting as an unsigned integer.",
          getListUInt="getListUInt(module, parameter): the setting as a tuple of unsigned integers.",
          getDouble="getDouble(module, parameter): the setting as a float.",
          setBool="setBool(module, parameter, value): sets the setting from True or False, in its own type.",
          setInt="setInt(module, parameter, value): sets the setting from an int, in its own type.",
          setFloat="setFloat(module, parameter, value): sets the setting from a float, in its own type.")
_document(Project, "A project: body model, environment models, targets and module parameters; Project() or "
                   "Project(projectFile).",
          read="Replaces the project by the project file's.",
          write="Saves the project file and its model file beside it.",
          loadTarget="Adds the targets of a target file.",
          importModel="Makes the model from a model description file.",
          exportModel="Writes the model in its source format into the directory.",
          model="The project's body model (lent: valid while the project lives).",
          environment="The project's environment models (lent: valid while the project lives).",
          target="The project's target list (lent: valid while the project lives).",
          moduleParameter="The project's module parameters (lent: valid while the project lives).",
          collectControlPoints="collectControlPoints(source, target, pairs): fills the two control-point sets, "
                               "for each target name of the dictionary, from the source set it names.")
_document(Context, "The running front end's context (refused in batch mode).",
          instance="The context of the running front end.",
          project="The front end's project (lent).",
          busyTaskCancelRequested="True when the user asked to cancel the running task.",
          addNewHistory="Adds the current model to the model history under the name.")

for _name, _text in (
        ("physPosiDeform", "Positions the project's model by simulation towards the targets."),
        ("applyTargetScalingParameter", "Scales the project's model by the targets' scaling parameters."),
        ("readContourCL", "Reads the contour centrelines of the model's metadata."),
        ("importSimplifiedScalableModel", "Reads an anthropometric model file into the project."),
        ("applyAnthropoScalingTarget", "Scales the project's model to the targets through its anthropometric model."),
        ("loadTargetCPs", "loadTargetCPs(project, path, name): reads a target control-point set from a file."),
        ("loadSourceCPs", "loadSourceCPs(project, path, name): reads a source control-point set from a file."),
        ("applyCPScalingTarget", "Deforms the project's model by kriging with the kriging parameters' control "
                                 "points."),
        ("logStart", "Logs the text as the start of a step (and restarts the step's timing)."),
        ("logDone", "Logs the end of a step with the time since the last start."),
        ("tempDirectoryPath", "The process's temporary directory (joined with the name, when given); creates "
                              "nothing."),
        ("modelUpdated", "Tells the front end that the model changed."),
        ("metadataChanged", "Tells the front end that the metadata changed."),
        ("targetChanged", "Tells the front end that the targets changed."),
        ("historyListChanged", "Tells the front end that the model history changed.")):
    globals()[_name].__doc__ = _text
del _document, _name, _text
%}
