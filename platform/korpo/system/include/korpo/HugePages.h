#ifndef MORVA_KORPO_HUGEPAGES_H
#define MORVA_KORPO_HUGEPAGES_H

// Internal: memory for large arrays (a million records) in transparent huge pages. Each first
// touch of a 4 KiB page costs a page fault, 10-30 us on virtual machines: hundreds of milliseconds
// of processor time for a body model's records, where one fault per 2 MiB page costs a fraction.
// Only the whole huge pages inside a block are asked for, its tail has small pages: a block never
// holds more memory than it uses. Where the system gives no huge pages (switched off, no memory
// to spare) the block is an ordinary mapping, as a large heap block would be.
//
// Blocks are sized once, for what they will hold: giving back part of a huge page later (madvise)
// splits it, which costs more on such machines than the faults saved.

#include <cstddef>

namespace morva {
namespace korpo {

class HugePages {
public:
    static constexpr std::size_t pageSize = std::size_t(2) << 20;

    // A block of `bytes` (more than 0) starting at a huge-page boundary when it is at least a
    // huge page, from the heap otherwise; throws std::bad_alloc when there is no room for it.
    static void* allocate(std::size_t bytes);
    static void release(void* block, std::size_t bytes) noexcept;
};

} // namespace korpo
} // namespace morva

#endif
