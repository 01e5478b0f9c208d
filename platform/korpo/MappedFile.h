#ifndef MORVA_KORPO_MAPPEDFILE_H
#define MORVA_KORPO_MAPPEDFILE_H

// Internal: a whole file in memory for the readers. Large files are mapped read-only, so that the
// readers parse the page cache in place instead of copying the file into a buffer first; small
// ones are read.
//
// A large file cut short by another program while it is being read ends the process (SIGBUS on
// the mapping); the library's own saves never do that (they replace files by renaming), programs
// that rewrite a file in place could. There is no sound way to survive it in a library: a signal
// handler is process-wide and cannot unwind the parsing threads.

#include <cstddef>
#include <memory>
#include <string>

namespace morva {
namespace korpo {

class MappedFile {
public:
    // Files from this size on are mapped: four of the smallest chunks worth a thread (4 MiB; the
    // tests' tiny chunks map their small files, so that both ways are compared).
    static std::size_t mapFrom();

    // Throws std::runtime_error "<path>: cannot open file", or "<path>: not a regular file"
    // for devices, pipes and folders (as readWholeFile does); "<path>: cannot read file (...)",
    // "<path>: the file was cut short while being read". A mapped file's pages are filled in first
    // (see touchPages), unless the caller's own first pass over the file does it (`touch` false).
    explicit MappedFile(const std::string& path, bool touch = true);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    const char* end() const { return m_data + m_size; }
    // The mapped file, open while the object lives (-1 for a file read): for copies the system
    // makes from it, of the very bytes mapped.
    int descriptor() const { return m_fd; }

private:
    void touchPages() const;
    const char* m_data = "";
    std::size_t m_size = 0;
    void* m_map = nullptr;
    int m_fd = -1;
    std::unique_ptr<char[]> m_copy;
};

} // namespace korpo
} // namespace morva

#endif
