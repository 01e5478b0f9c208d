#pragma once

#include "korpo/AtomicSave.h"

#include <string>

namespace morva {

namespace korpo {
class HumanBodyModel;
}

// The files of one save of a project or a model, replaced together: the project file first, then
// the model file, then the model's mesh side file. Every one is written and synced before the
// first is renamed, so that an interrupted save (a fault, a killed process) leaves them all as
// they were, unless it falls between the renames themselves.
class ProjectSave
{
public:
    // Whether the model's mesh side file is part of the save: always (a model saved on its own),
    // or when one lies beside the model file already, which would otherwise be left from another
    // save (a project save).
    enum class SideFile { Always, WhenPresent };

    // Throws "Failed to save project file: ", the path, a line break, the fault and a line break
    // when the project file cannot be written.
    void addProjectFile(const std::string& path, const std::string& text);
    // Throws the body-model library's errors.
    void addModel(korpo::HumanBodyModel& model, const std::string& modelFile, SideFile side);
    // Replaces the files in order, calling `beforeRename` before each (for tests that stop a save
    // between its steps). A fault replacing the project file is reported as in addProjectFile.
    void commit(const korpo::AtomicSave::Step& beforeRename = korpo::AtomicSave::Step());

private:
    korpo::AtomicSave m_save;
    std::string m_projectFile;
};

} // namespace morva
