#include "korpo/HugePageBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace morva {
namespace korpo {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kSmallPage = 4096;
// Before every block: how it was obtained, so that Free needs only the pointer. A whole cache
// line keeps the data aligned for vector loads.
constexpr std::size_t kHeader = 64;

struct Header
{
    std::size_t Mapped; // bytes mapped from the header on; 0 for a heap block
};

constexpr std::size_t RoundUp(std::size_t bytes, std::size_t to)
{
    return (bytes + to - 1) / to * to;
}

} // namespace

void* HugePageBlock::Allocate(std::size_t bytes)
{
    if (bytes > SIZE_MAX - 2 * kHugePage) {
        throw std::bad_alloc();
    }
    const std::size_t total = bytes + kHeader;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kMappedBytes) {
        // Mapped on a huge-page boundary (a huge page more is mapped and both ends trimmed). The
        // kernel clears a huge page whole, and clearing costs about half as much per byte as
        // faulting small pages: a tail of less than half a huge page stays in small pages, which
        // cost only what is used; a longer one is rounded up to a huge page.
        const std::size_t used = RoundUp(total, kSmallPage);
        const std::size_t huge = (used + kHugePage / 2) / kHugePage * kHugePage;
        const std::size_t length = std::max(used, huge);
        void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = RoundUp(start, kHugePage);
        if (aligned > start) {
            munmap(raw, aligned - start);
        }
        const std::uintptr_t end = start + length + kHugePage;
        if (end > aligned + length) {
            munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
        }
        void* base = reinterpret_cast<void*>(aligned);
        if (huge > 0) {
            madvise(base, huge, MADV_HUGEPAGE); // advice only: without it the block still works
        }
        static_cast<Header*>(base)->Mapped = length;
        return static_cast<char*>(base) + kHeader;
    }
#endif
    void* base = std::aligned_alloc(kHeader, RoundUp(total, kHeader));
    if (base == nullptr) {
        throw std::bad_alloc();
    }
    std::memset(base, 0, total);
    static_cast<Header*>(base)->Mapped = 0;
    return static_cast<char*>(base) + kHeader;
}

void HugePageBlock::Free(void* block)
{
    if (block == nullptr) {
        return;
    }
    void* base = static_cast<char*>(block) - kHeader;
    const std::size_t mapped = static_cast<Header*>(base)->Mapped;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (mapped > 0) {
        munmap(base, mapped);
        return;
    }
#else
    (void)mapped;
#endif
    std::free(base);
}

HugePageBlock::HugePageBlock(std::size_t bytes) : Data(Allocate(bytes))
{
}

HugePageBlock::HugePageBlock(HugePageBlock&& other) noexcept : Data(std::exchange(other.Data, nullptr))
{
}

HugePageBlock& HugePageBlock::operator=(HugePageBlock&& other) noexcept
{
    if (this != &other) {
        Free(this->Data);
        this->Data = std::exchange(other.Data, nullptr);
    }
    return *this;
}

} // namespace korpo
} // namespace morva
