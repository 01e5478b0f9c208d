#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace morva {
namespace korpo {

class DataSyncer;

// Output file that appears only complete: data goes to a temporary file beside the target,
// which commit() flushes, syncs and renames over the target, then syncs the folder so that the
// rename survives a power cut (a large file's data is synced as it is written, so that the last
// sync waits for the last part only). Without commit() (an exception on the way) the temporary file is
// removed and the target is left as it was. Temporary names are "<target>.tmp<pid>-<random>",
// unique even for several saves of one target in one process; those left by a process that was
// killed during a save are removed by the next save of the same target. Several files saved as
// one go through an AtomicSave, which makes all of them ready before it renames the first.
class AtomicFile
{
public:
    // Throws std::runtime_error naming the path when the temporary file cannot be created.
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Large buffers (256 KiB and more) are written straight to the file in one call.
    void write(const char* data, std::size_t size);
    void write(const std::string& s) { write(s.data(), s.size()); }
    // Appends `size` bytes of the open file `source` from `offset`, which are `data` in memory:
    // copied by the system from file to file where it can (not through this process), else
    // written from `data`.
    void copy(int source, long long offset, const char* data, std::size_t size);
    // Flushes, syncs and closes the temporary file; the target is not touched yet. Once done,
    // nothing more can be written. Throws naming the target when the data cannot be stored (the
    // temporary file is then removed).
    void ready();
    // ready(), then the rename over the target and the sync of its folder.
    void commit();
    const std::string& path() const { return m_path; }
    // For writers that open their file by name (VTK's): what they write there before ready() is
    // the content.
    const std::string& temporaryPath() const { return m_tmp; }

private:
    friend class AtomicSave;
    // Renames the ready temporary file over the target. Returns the replaced file, held open so
    // that freeing its blocks is not part of the rename, for releaseReplaced() after the folder's
    // sync; -1 when none is held.
    int replace();
    static void releaseReplaced(int fd);
    static void syncFolderOf(const std::string& path);

    std::string m_path, m_tmp;
    bool m_ready = false, m_replaced = false;
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_buffer;     // each open file has its own stdio buffer
    std::unique_ptr<DataSyncer> m_syncer; // a large file's data synced as it is written
};

// A record name (entity names come from model files) made safe as a file name inside a chosen
// folder: path separators and control characters become '_', and "." or ".." get a '_'.
std::string fileNameOf(const std::string& name);

// Writes the whole content atomically.
void writeFileAtomically(const std::string& path, const std::string& content);

// Reads a whole file; throws std::runtime_error "<path>: cannot open file" when it cannot, and
// "<path>: not a regular file" for devices, pipes and folders.
std::string readWholeFile(const std::string& path);

} // namespace korpo
} // namespace morva
