#pragma once

#include <atomic>
#include <cstddef>

#include "korpo/Types.h"

namespace morva {
namespace korpo {

// Per-type bookkeeping of identifiers: `lastId` is the largest id handed out or seen, `counter`
// the number of live objects. Objects made without an id take lastId + 1.
template <class T>
class IdGenerator
{
public:
    static std::atomic<Id> lastId;
    static std::atomic<std::size_t> counter;

    // Objects made in bulk (a file reader's record arrays, built on several threads) are counted
    // and their ids seen once per batch: `counted(n, maxId)` after making n objects with the
    // BatchCounted constructors. Two atomic updates per object from every thread would keep the
    // shared counters' cache line moving between the processors.
    struct BatchCounted
    {
    };
    static void counted(std::size_t n, Id maxId)
    {
        counter += n;
        seeId(maxId);
    }

protected:
    IdGenerator() { ++counter; }
    explicit IdGenerator(BatchCounted) {}
    IdGenerator(const IdGenerator&) { ++counter; }
    IdGenerator& operator=(const IdGenerator&) = default;
    ~IdGenerator() { --counter; }

    static Id nextId() { return ++lastId; }
    static void seeId(Id id)
    {
        Id cur = lastId.load();
        while (id > cur && !lastId.compare_exchange_weak(cur, id)) {
        }
    }
};

template <class T>
std::atomic<Id> IdGenerator<T>::lastId{0};
template <class T>
std::atomic<std::size_t> IdGenerator<T>::counter{0};

} // namespace korpo
} // namespace morva
