#include "korpo/HugePageBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

using morva::korpo::HugePageBlock;

// Blocks below and above the mapped size come back zeroed, aligned for vector loads, writable
// to their last byte, and are given back by Free alone (as a VTK array's free function does).
TEST(HugePageBlock, ZeroedWritableBlocksOfEverySize)
{
    for (std::size_t bytes : {std::size_t(8), std::size_t(1000), HugePageBlock::kMappedBytes - 8,
                              HugePageBlock::kMappedBytes, std::size_t(5) << 20}) {
        SCOPED_TRACE(bytes);
        auto* data = static_cast<unsigned char*>(HugePageBlock::Allocate(bytes));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0u);
        EXPECT_TRUE(std::all_of(data, data + bytes, [](unsigned char c) { return c == 0; }));
        std::fill(data, data + bytes, 0xab);
        HugePageBlock::Free(data);
    }
    HugePageBlock::Free(nullptr);
}

// A request the system cannot meet is std::bad_alloc, which the factorisations report as a
// shortage of memory; the owning form moves and frees once.
TEST(HugePageBlock, ShortageIsBadAllocAndOwnershipMoves)
{
    EXPECT_THROW(HugePageBlock(SIZE_MAX - 100), std::bad_alloc);
    EXPECT_THROW(HugePageBlock(SIZE_MAX / 4), std::bad_alloc);
    HugePageBlock a(3 << 20);
    void* data = a.Get();
    HugePageBlock b(std::move(a));
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(b.Get(), data);
    HugePageBlock c;
    c = std::move(b);
    EXPECT_EQ(c.Get(), data);
    EXPECT_TRUE(b.Empty());
}
