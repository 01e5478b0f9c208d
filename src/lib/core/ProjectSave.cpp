/*
 * Collects the files of one save and replaces their targets in commit(). The add calls write the
 * content through m_save and mark the files ready, so they must come before commit(). Errors on
 * the project file are reworded with its path, while those on other files pass through unchanged.
 */
#include "core/ProjectSave.h"

#include "korpo/HumanBodyModel.h"
#include "korpo/ModelFileWriter.h"
#include "korpo/ModelVtuWriter.h"

#include <filesystem>
#include <stdexcept>

namespace morva {

namespace {

[[noreturn]] void failedProjectFile(const std::string& path, const std::exception& e)
{
    throw std::runtime_error("Failed to save project file: " + path + "\n" + e.what() + "\n");
}

} // namespace

void ProjectSave::addProjectFile(const std::string& path, const std::string& text)
{
    try {
        korpo::AtomicFile& file = m_save.add(path);
        file.write(text);
        file.ready();
    } catch (const std::exception& e) {
        failedProjectFile(path, e);
    }
    m_projectFile = path;
}

void ProjectSave::addModel(korpo::HumanBodyModel& model, const std::string& modelFile, SideFile side)
{
    korpo::AtomicFile& file = m_save.add(modelFile);
    // The stamp returned here goes into the side file, so the model must be written first.
    const std::string stamp = korpo::ModelFileWriter::write(model, file);
    file.ready();
    const std::string sideFile = korpo::ModelVtuWriter::sideFileOf(modelFile);
    std::error_code ec;
    // With ec, a failed lookup counts as no side file instead of throwing.
    if (side == SideFile::Always || std::filesystem::is_regular_file(sideFile, ec)) {
        korpo::AtomicFile& mesh = m_save.add(sideFile);
        korpo::ModelVtuWriter::write(model, mesh, stamp);
        mesh.ready();
    }
}

void ProjectSave::commit(const korpo::AtomicSave::Step& beforeRename)
{
    std::string replacing;
    try {
        m_save.commit([&](const std::string& target) {
            // Remembers the target being replaced, so the handler below can tell whether the
            // project file was the one that failed.
            replacing = target;
            if (beforeRename)
                beforeRename(target);
        });
    } catch (const std::exception& e) {
        if (!m_projectFile.empty() && replacing == m_projectFile)
            failedProjectFile(m_projectFile, e);
        throw;
    }
}

} // namespace morva
