#pragma once

// Internal: records parsed on several threads, handed to a model container whose pointers then
// share them (no allocation a record). The records of a block live in one array (in huge pages,
// see HugePageBlock), sized by the block's lines before the parse; each chunk fills a slice of it,
// and the container's pointers share the chunk's slice, which destroys its records when the last
// of them goes. Records are made with their BatchCounted constructors and counted here once a
// chunk.

#include <atomic>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "korpo/HugePageBlock.h"
#include "korpo/IdGenerator.h"
#include "korpo/Parallel.h"
#include "korpo/TextScanner.h"

namespace morva {
namespace korpo {

// The memory of a block's records, released once every slice is gone.
class RecordMemory
{
public:
    explicit RecordMemory(std::size_t bytes)
    {
        if (bytes)
            m_block = HugePageBlock(bytes);
    }
    RecordMemory(const RecordMemory&) = delete;
    RecordMemory& operator=(const RecordMemory&) = delete;
    void* data() const { return m_block.Get(); }

private:
    HugePageBlock m_block;
};

// A chunk's records: appended in place up to a capacity fixed beforehand (a record a line at
// most); a record past it is not made and marks the slice as overflowed.
template <class T>
class RecordSlice
{
public:
    RecordSlice(std::shared_ptr<RecordMemory> memory, T* data, std::size_t capacity)
        : m_memory(std::move(memory)), m_data(data), m_capacity(capacity)
    {
    }
    ~RecordSlice()
    {
        for (std::size_t i = 0; i < m_size; ++i)
            m_data[i].~T();
    }
    RecordSlice(const RecordSlice&) = delete;
    RecordSlice& operator=(const RecordSlice&) = delete;

    template <class... Args>
    void emplace_back(Args&&... args)
    {
        if (m_size == m_capacity) {
            m_overflowed = true;
            return;
        }
        ::new (static_cast<void*>(m_data + m_size)) T(std::forward<Args>(args)...);
        ++m_size;
    }
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    bool overflowed() const { return m_overflowed; }
    T& front() { return m_data[0]; }
    T& back() { return m_data[m_size - 1]; }
    const T& front() const { return m_data[0]; }
    const T& back() const { return m_data[m_size - 1]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    std::shared_ptr<RecordMemory> m_memory;
    T* m_data;
    std::size_t m_capacity;
    std::size_t m_size = 0;
    bool m_overflowed = false;
};

template <class T>
using RecordArray = std::shared_ptr<RecordSlice<T>>;

// A chunk parsed: counts its records, made without counting (the ids ascend in a chunk: the last
// is the largest). Called for every chunk, also one that failed: its records are destroyed,
// counted down.
template <class T>
void closeChunk(RecordSlice<T>& records)
{
    if (!records.empty())
        IdGenerator<T>::counted(records.size(), records.back().getId());
}

// The line feeds of each range, counted on the threads.
inline std::vector<std::size_t> lineFeedsOf(const std::vector<Parallel::Range>& ranges)
{
    std::vector<std::size_t> out(ranges.size(), 0);
    Parallel::run(ranges.size(),
                  [&](std::size_t i) { out[i] = TextScanner::countLineFeeds(ranges[i].first, ranges[i].second); });
    return out;
}

// Parses every range on the pool into a slice of its own: parse(i, records) reads range i and
// returns false where it is not plain. A range holds a record a line at most: the block's memory
// is sized by the ranges' line feeds (see lineFeedsOf). Each chunk is closed (counted) whatever
// the outcome; false, with the arrays left empty, when a chunk is not plain (the others then stop
// early).
template <class T, class Parse>
bool parseChunks(const std::vector<Parallel::Range>& ranges, const std::vector<std::size_t>& lineFeeds,
                 std::vector<RecordArray<T>>& arrays, const Parse& parse)
{
    const std::size_t n = ranges.size();
    std::vector<std::size_t> offset(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        offset[i + 1] = offset[i] + lineFeeds[i] + 1;
    const auto memory = std::make_shared<RecordMemory>(offset[n] * sizeof(T));
    T* const base = static_cast<T*>(memory->data());
    arrays.assign(n, nullptr);
    std::atomic<bool> plain{true};
    Parallel::run(n, [&](std::size_t i) {
        if (!plain)
            return;
        auto records = std::make_shared<RecordSlice<T>>(memory, base + offset[i], offset[i + 1] - offset[i]);
        const bool ok = parse(i, *records) && !records->overflowed();
        closeChunk(*records);
        if (ok)
            arrays[i] = std::move(records);
        else
            plain = false;
    });
    if (!plain)
        arrays.clear();
    return plain;
}

// True when the chunks' ids ascend from chunk to chunk, above the container's last record.
template <class C, class T>
bool ascendingArrays(const C& container, const std::vector<RecordArray<T>>& arrays)
{
    bool any = !container.empty();
    Id last = any ? container.back()->getId() : 0;
    for (const auto& a : arrays) {
        if (!a || a->empty())
            continue;
        if (any && a->front().getId() <= last)
            return false;
        last = a->back().getId();
        any = true;
    }
    return true;
}

// Appends every chunk's records (ascending, see ascendingArrays), the pointers set on the threads.
template <class C, class T>
void appendArrays(C& container, const std::vector<RecordArray<T>>& arrays)
{
    std::vector<std::size_t> offset(arrays.size() + 1, 0);
    for (std::size_t i = 0; i < arrays.size(); ++i)
        offset[i + 1] = offset[i] + (arrays[i] ? arrays[i]->size() : 0);
    container.appendBuilt(offset, [&](std::size_t i, typename C::Ptr* out) {
        if (!arrays[i])
            return;
        for (T& r : *arrays[i])
            ::new (static_cast<void*>(out++)) typename C::Ptr(arrays[i], &r); // the slots are raw
    });
}

} // namespace korpo
} // namespace morva
