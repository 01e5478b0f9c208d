#ifndef MORVA_KORPO_MAPPEDFILE_H
#define MORVA_KORPO_MAPPEDFILE_H

// Internal: a whole file mapped read-only into memory, so that readers parse the page cache
// in place instead of copying the file into a buffer first.

#include <cstddef>
#include <string>

namespace morva {
namespace korpo {

class MappedFile {
public:
    // Throws std::runtime_error "<path>: cannot open file", or "<path>: not a regular file"
    // for devices, pipes and folders (as readWholeFile does).
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    const char* end() const { return m_data + m_size; }

private:
    void touchPages() const;
    const char* m_data = "";
    std::size_t m_size = 0;
    void* m_map = nullptr;
};

} // namespace korpo
} // namespace morva

#endif
