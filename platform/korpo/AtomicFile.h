#ifndef MORVA_KORPO_ATOMICFILE_H
#define MORVA_KORPO_ATOMICFILE_H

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
// killed during a save are removed by the next save of the same target.
class AtomicFile {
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
    void commit();
    const std::string& path() const { return m_path; }

private:
    std::string m_path, m_tmp;
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_buffer; // each open file has its own stdio buffer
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

#endif
