#ifndef MORVA_KORPO_RECORDARRAYS_H
#define MORVA_KORPO_RECORDARRAYS_H

// Internal: records parsed on several threads, one array a chunk, handed to a model container
// whose pointers then share the arrays (one allocation a chunk, not one a record). Records are
// made with their BatchCounted constructors and counted here once a chunk.

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "korpo/IdGenerator.h"
#include "korpo/Parallel.h"

namespace morva {
namespace korpo {

template <class T>
using RecordVector = std::vector<T>;
template <class T>
using RecordArray = std::shared_ptr<RecordVector<T>>;

// A chunk parsed: counts its records, made without counting (the ids ascend in a chunk: the last
// is the largest). Called for every chunk, also one that failed: its records are destroyed,
// counted down.
template <class T>
void closeChunk(RecordVector<T>& records)
{
    if (!records.empty())
        IdGenerator<T>::counted(records.size(), records.back().getId());
}

// Parses every range on the pool into a record array of its own: parse(i, records) reads range i
// and returns false where it is not plain. Each chunk is closed (counted) whatever the outcome;
// false, with the arrays left empty, when a chunk is not plain (the others then stop early).
template <class T, class Parse>
bool parseChunks(std::size_t ranges, std::vector<RecordArray<T>>& arrays, const Parse& parse)
{
    arrays.assign(ranges, nullptr);
    std::atomic<bool> plain{true};
    Parallel::run(ranges, [&](std::size_t i) {
        if (!plain)
            return;
        auto records = std::make_shared<RecordVector<T>>();
        const bool ok = parse(i, *records);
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

#endif
