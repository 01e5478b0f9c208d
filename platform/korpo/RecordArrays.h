#ifndef MORVA_KORPO_RECORDARRAYS_H
#define MORVA_KORPO_RECORDARRAYS_H

// Internal: records parsed on several threads, one array a chunk, handed to a model container
// whose pointers then share the arrays (one allocation a chunk, not one a record). Records are
// made with their BatchCounted constructors and counted here once a chunk.

#include <memory>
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
    typename C::Ptr* slots = container.appendSlots(offset.back());
    Parallel::run(arrays.size(), [&](std::size_t i) {
        if (!arrays[i])
            return;
        typename C::Ptr* out = slots + offset[i];
        for (T& r : *arrays[i])
            *out++ = typename C::Ptr(arrays[i], &r);
    });
}

} // namespace korpo
} // namespace morva

#endif
