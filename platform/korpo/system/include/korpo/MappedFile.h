#pragma once

// A whole file in memory for the readers and the exporter (also the text readers outside korpo: a
// device or a pipe is refused here before anything is read). The readers map large files
// read-only, so that they parse the page cache in place instead of copying the file into a buffer
// first; the exporter reads them (see Load); small files are always read.
//
// A mapped file cut short by another program while it is being read ends the process (SIGBUS on
// the mapping); the library's own saves never do that (they replace files by renaming), programs
// that rewrite a file in place could. There is no sound way to survive it in a library: a signal
// handler is process-wide and cannot unwind the parsing threads. A file read is reported as cut
// short instead.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace morva {
namespace korpo {

class MappedFile
{
public:
    // Thrown when the path cannot be opened at all (missing, no permission), so that a reader with
    // messages of its own can tell it from a file that opened but cannot be used.
    class NotOpened : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // Files from this size on are large (mapped, or read on the threads): four of the smallest
    // chunks worth a thread (4 MiB; the tests' tiny chunks make their small files large, so that
    // both ways are compared).
    static std::size_t mapFrom();

    // How a large file comes into memory.
    enum class Load {
        mapped,          // mapped, its pages filled in first (see touchPages)
        mappedUntouched, // mapped; the caller's own first passes on the threads fill the pages in
        // read on the threads into huge pages: where a virtual machine keeps its own copy of the
        // page tables, the first touch of each page of a mapping costs microseconds even when
        // filled in (70 ms of one-thread scans over a deck of 125 MiB), and reading costs less
        read,
    };

    // Throws NotOpened "<path>: cannot open file (...)"; std::runtime_error "<path>: not a regular
    // file" for devices, pipes and folders (refused at once, even a pipe that has no writer),
    // "<path>: cannot read file (...)",
    // "<path>: the file was cut short while being read".
    explicit MappedFile(const std::string& path, Load load = Load::mapped);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    const char* end() const { return m_data + m_size; }
    // The large file, open while the object lives (-1 for a small file): for copies the system
    // makes from it. A mapping shows the file as it is now; a file read is as it was when read, so
    // that a program rewriting the file in place meanwhile would make the two differ (the
    // library's own saves replace files by renaming: the open file stays as it was).
    int descriptor() const { return m_fd; }

private:
    void touchPages() const;
    void readSmall(int fd, const std::string& path);
    void readLarge(const std::string& path);
    const char* m_data = "";
    std::size_t m_size = 0;
    void* m_map = nullptr;
    int m_fd = -1;
    std::unique_ptr<char[]> m_copy;
    void* m_block = nullptr; // Load::read
};

} // namespace korpo
} // namespace morva
