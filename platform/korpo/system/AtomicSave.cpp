/*
 * Saves several files as one. Every file is made ready before the first rename, so a failure to
 * store data leaves all targets untouched. Folders are synced once all renames are done.
 */
#include "korpo/AtomicSave.h"

#include <algorithm>
#include <filesystem>

namespace morva {
namespace korpo {

AtomicSave::AtomicSave() = default;
AtomicSave::~AtomicSave() = default;

AtomicFile& AtomicSave::add(const std::string& path)
{
    // Held by pointer, so the returned reference survives growth of the vector.
    m_files.push_back(std::make_unique<AtomicFile>(path));
    return *m_files.back();
}

void AtomicSave::commit(const Step& beforeRename)
{
    for (const auto& f : m_files)
        f->ready();
    std::vector<int> held;
    struct Release
    { // the replaced files, whatever happens
        std::vector<int>& fds;
        ~Release()
        {
            for (int fd : fds)
                AtomicFile::releaseReplaced(fd);
        }
    } release{held};
    for (const auto& f : m_files) {
        if (beforeRename)
            beforeRename(f->path());
        held.push_back(f->replace());
    }
    std::vector<std::filesystem::path> synced;
    for (const auto& f : m_files) {
        const std::filesystem::path folder = std::filesystem::absolute(f->path()).parent_path();
        // For a/x and a/y, folder a is synced once.
        if (std::find(synced.begin(), synced.end(), folder) != synced.end())
            continue;
        AtomicFile::syncFolderOf(f->path());
        synced.push_back(folder);
    }
}

} // namespace korpo
} // namespace morva
