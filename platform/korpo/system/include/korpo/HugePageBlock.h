#pragma once

// Large zero-filled blocks of memory, asked for on transparent huge pages. Freshly mapped memory
// costs a page fault per 4 KiB on first touch, which on virtual machines costs more than the
// arithmetic done on it (a sparse factorisation's factor, say); a 2 MiB page takes one fault.
// Blocks below a megabyte come from the C heap. Only the block's own mapping is advised, so
// nothing else in the process is affected.

#include <cstddef>

namespace morva {
namespace korpo {

class HugePageBlock
{
public:
    HugePageBlock() = default;
    // A zeroed block of `bytes`; std::bad_alloc when memory is short.
    explicit HugePageBlock(std::size_t bytes);
    ~HugePageBlock() { Free(this->Data); }
    HugePageBlock(HugePageBlock&& other) noexcept;
    HugePageBlock& operator=(HugePageBlock&& other) noexcept;
    HugePageBlock(const HugePageBlock&) = delete;
    HugePageBlock& operator=(const HugePageBlock&) = delete;

    void* Get() const { return this->Data; }
    bool Empty() const { return this->Data == nullptr; }

    // The same as free functions, for owners that only keep the pointer (a VTK array's free
    // function): Allocate's block is given back by Free; Free(nullptr) does nothing.
    static void* Allocate(std::size_t bytes);
    static void Free(void* block);

    // From this size on blocks are mapped on their own, their whole huge pages advised as such.
    static constexpr std::size_t kMappedBytes = std::size_t(1) << 20;

private:
    void* Data = nullptr;
};

} // namespace korpo
} // namespace morva
