#include "korpo/HugePages.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace morva {
namespace korpo {

namespace {

std::size_t roundUp(std::size_t n, std::size_t to)
{
    return (n + to - 1) / to * to;
}

std::size_t smallPage()
{
    static const std::size_t size = std::size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void* HugePages::allocate(std::size_t bytes)
{
    if (bytes < pageSize)
        return ::operator new(bytes);
    // at a huge-page boundary: map a huge page more, then unmap the ends
    const std::size_t size = roundUp(bytes, smallPage());
    if (size < bytes || size + pageSize < size)
        throw std::bad_alloc();
    void* m = ::mmap(nullptr, size + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t aligned = roundUp(start, pageSize);
    if (aligned > start)
        ::munmap(m, aligned - start);
    if (const std::size_t tail = start + size + pageSize - (aligned + size))
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* block = reinterpret_cast<void*>(aligned);
    // a hint for the whole huge pages only: a partly used one would hold memory never written
    ::madvise(block, bytes / pageSize * pageSize, MADV_HUGEPAGE);
    return block;
}

void HugePages::release(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes < pageSize)
        ::operator delete(block);
    else
        ::munmap(block, roundUp(bytes, smallPage()));
}

} // namespace korpo
} // namespace morva
