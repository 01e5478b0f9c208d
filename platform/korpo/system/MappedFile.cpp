#include "korpo/MappedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korpo/HugePageBlock.h"
#include "korpo/Parallel.h"

namespace morva {
namespace korpo {

std::size_t MappedFile::mapFrom()
{
    return 4 * Parallel::minChunk();
}

namespace {
[[noreturn]] void readFault(const std::string& path, int err)
{
    throw std::runtime_error(err ? path + ": cannot read file (" + std::strerror(err) + ")"
                                 : path + ": the file was cut short while being read");
}

// Reads [offset, offset + size) of the file into `to`; the fault's errno, 0 for a file cut short,
// or -1 when all was read.
int readAt(int fd, char* to, std::size_t size, off_t offset)
{
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::pread(fd, to + got, size - got, offset + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : 0;
        got += std::size_t(n);
    }
    return -1;
}
} // namespace

MappedFile::MappedFile(const std::string& path, Load load)
{
    // Without O_NONBLOCK the open of a pipe waits for a writer, forever; a regular file ignores it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw NotOpened(path + ": cannot open file (" + std::strerror(errno) + ")");
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(path + ": not a regular file");
    }
    m_size = std::size_t(st.st_size > 0 ? st.st_size : 0);
    if (m_size == 0) {
        ::close(fd);
        return;
    }
    if (m_size < mapFrom()) {
        // small files (rules, metadata, included decks) are read: nothing can cut them short under us
        try {
            readSmall(fd, path);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        return;
    }
    m_fd = fd;
    if (load == Load::read) {
        readLarge(path); // closes the file when it throws: no destructor runs then
        return;
    }
    void* m = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error(path + ": cannot map file (" + std::strerror(err) + ")");
    }
    m_map = m;
    m_data = static_cast<const char*>(m);
    if (load == Load::mapped) {
        try {
            touchPages(); // a speed-up only: without it the pages come in as they are read
        } catch (...) {
        }
    }
}

void MappedFile::readSmall(int fd, const std::string& path)
{
    m_copy.reset(new char[m_size]);
    const int err = readAt(fd, m_copy.get(), m_size, 0);
    if (err >= 0)
        readFault(path, err);
    m_data = m_copy.get();
}

// Pieces of 8 MiB (eight of the smallest chunks worth a thread) on the threads: one thread copies
// from the page cache at some 2 GB/s, and each fills in its own huge pages.
void MappedFile::readLarge(const std::string& path)
{
    try {
        m_block = HugePageBlock::Allocate(m_size);
        char* const to = static_cast<char*>(m_block);
        const std::size_t piece = 8 * Parallel::minChunk();
        const std::size_t pieces = (m_size + piece - 1) / piece;
        std::vector<int> faults(pieces, -1);
        Parallel::run(pieces, [&](std::size_t i) {
            const std::size_t b = i * piece, n = std::min(piece, m_size - b);
            faults[i] = readAt(m_fd, to + b, n, off_t(b));
        });
        for (int err : faults)
            if (err >= 0)
                readFault(path, err);
        m_data = to;
    } catch (...) {
        HugePageBlock::Free(m_block);
        ::close(m_fd);
        throw;
    }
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
    HugePageBlock::Free(m_block);
    if (m_map)
        ::munmap(m_map, m_size);
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace korpo
} // namespace morva
