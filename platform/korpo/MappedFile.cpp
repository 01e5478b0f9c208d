#include "korpo/MappedFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korpo/Parallel.h"

namespace morva {
namespace korpo {

std::size_t MappedFile::mapFrom()
{
    return 4 * Parallel::minChunk();
}

MappedFile::MappedFile(const std::string& path, bool touch)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(path + ": cannot open file (" + std::strerror(errno) + ")");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(path + ": not a regular file");
    }
    const std::size_t size = std::size_t(st.st_size > 0 ? st.st_size : 0);
    if (size > 0 && size < mapFrom()) {
        // small files (rules, metadata, included decks) are read: nothing can cut them short under us
        m_copy.reset(new char[size]);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, m_copy.get() + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : 0;
                ::close(fd);
                throw std::runtime_error(err ? path + ": cannot read file (" + std::strerror(err) + ")"
                                             : path + ": the file was cut short while being read");
            }
            got += std::size_t(n);
        }
        m_data = m_copy.get();
        m_size = size;
    } else if (size > 0) {
        void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            throw std::runtime_error(path + ": cannot map file (" + std::strerror(err) + ")");
        }
        m_map = m;
        m_data = static_cast<const char*>(m);
        m_size = size;
        m_fd = fd;
        if (touch) {
            try {
                touchPages(); // a speed-up only: without it the pages come in as they are read
            } catch (...) {
            }
        }
        return;
    }
    ::close(fd);
}

// The first touch of each page costs a fault (on virtual machines a costly one, even for pages the
// kernel mapped ahead): the whole mapping is filled in by one call where the system can (ten to
// twenty times faster than touching it on eight threads), else touched on the threads rather
// than in the one-thread scans that follow.
void MappedFile::touchPages() const
{
#ifdef MADV_POPULATE_READ
    if (::madvise(m_map, m_size, MADV_POPULATE_READ) == 0)
        return;
#endif
    const std::size_t page = 4096;
    std::atomic<unsigned> sink{0};
    Parallel::each((m_size + page - 1) / page, 256, [&](std::size_t b, std::size_t e) {
        unsigned char x = 0;
        for (std::size_t i = b; i < e; ++i)
            x ^= static_cast<unsigned char>(m_data[i * page]);
        sink += x; // keeps the reads
    });
}

MappedFile::~MappedFile()
{
    if (m_map)
        ::munmap(m_map, m_size);
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace korpo
} // namespace morva
