#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korpo/AtomicFile.h"

namespace morva {
namespace korpo {

// Files saved together (a project file and its model file): each is written to its temporary
// file and made ready (synced) first; only when every one is ready are they renamed over their
// targets, in the order they were added, and then their folders synced. A process killed or a
// fault met before the first rename leaves every target as it was; what is left to chance is
// the few microseconds of the renames themselves. Without commit() (an exception on the way)
// every temporary file not yet renamed is removed.
class AtomicSave
{
public:
    // A step of commit(): the target about to be replaced by its ready temporary file. An
    // exception thrown by it ends the save there, as a fault of the rename would.
    using Step = std::function<void(const std::string& target)>;

    AtomicSave();
    ~AtomicSave();
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    // A new file of the save, to be written and then made ready (ready() may be left to commit).
    // Throws as AtomicFile's constructor does.
    AtomicFile& add(const std::string& path);
    // Makes every file ready, then renames them in order (calling `beforeRename` first, when
    // given), then syncs their folders. Throws naming the file at fault.
    void commit(const Step& beforeRename = Step());

private:
    std::vector<std::unique_ptr<AtomicFile>> m_files;
};

} // namespace korpo
} // namespace morva
