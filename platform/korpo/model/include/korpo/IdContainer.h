#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "korpo/HugePageBlock.h"
#include "korpo/Parallel.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

// The containers' pointer storage: like std::allocator, but a slot made without a value is left
// raw, so that a bulk reader can construct a million pointers on its threads (see appendBuilt)
// instead of zero-filling them, and taking every first-touch page fault, on one. Whoever sizes
// such a vector up constructs every new slot before anything can destroy it.
template <class T>
struct SlotAllocator : std::allocator<T>
{
    template <class U>
    struct rebind
    {
        using other = SlotAllocator<U>;
    };
    SlotAllocator() = default;
    template <class U>
    SlotAllocator(const SlotAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U*) noexcept
    {
    }
    template <class U, class A, class... More>
    void construct(U* p, A&& a, More&&... more)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a), std::forward<More>(more)...);
    }
    // a model's million pointers in huge pages (see HugePageBlock)
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(HugePageBlock::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { HugePageBlock::Free(p); }
};

// Ordered, id-unique list of shared records (nodes, elements, groups, frames). Records are
// kept sorted by id: a record whose id is above the last one is appended (the common case
// when reading a deck), otherwise its place is found by bisection and a record with the same
// id is replaced. Lookups by id bisect.
template <class T>
class IdContainer
{
public:
    using Ptr = std::shared_ptr<T>;
    using Storage = std::vector<Ptr, SlotAllocator<Ptr>>;
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    void reserve(std::size_t n) { m_items.reserve(n); }

    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    const Ptr& operator[](std::size_t i) const { return m_items[i]; }
    const Ptr& front() const { return m_items.front(); }
    const Ptr& back() const { return m_items.back(); }

    // Inserts (or replaces by id) a record; null pointers are ignored.
    void add(const Ptr& item)
    {
        if (!item)
            return;
        const Id id = item->getId();
        if (m_items.empty() || m_items.back()->getId() < id) {
            m_items.push_back(item);
            return;
        }
        auto it = lowerBound(id);
        if (it != m_items.end() && (*it)->getId() == id)
            *it = item;
        else
            m_items.insert(it, item);
    }
    void push_back(const Ptr& item) { add(item); }
    // Appends records in ascending id order above the last one (the bulk readers check the order
    // themselves), made on the threads: `offset` cuts the new slots into pieces, piece i being
    // [offset[i], offset[i + 1]) after the last record, and fill(i, first) constructs every slot of
    // piece i with placement new and must not throw. Value-initialising the slots first would
    // zero-fill and fault every page on one thread. When the threads cannot all run (one that
    // fails to start), the container is left as it was and the fault rethrown.
    template <class Fill>
    void appendBuilt(const std::vector<std::size_t>& offset, const Fill& fill)
    {
        if (offset.size() < 2)
            return;
        const std::size_t pieces = offset.size() - 1, base = m_items.size();
        std::vector<char> built(pieces, 0);
        m_items.resize(base + offset.back()); // SlotAllocator: the new slots stay raw
        Ptr* const from = m_items.data() + base;
        try {
            Parallel::run(pieces, [&](std::size_t i) {
                fill(i, from + offset[i]);
                built[i] = 1;
            });
        } catch (...) {
            // the pieces never filled are raw: made null, so that dropping every new slot is sound
            for (std::size_t i = 0; i < pieces; ++i)
                if (!built[i])
                    std::uninitialized_value_construct(from + offset[i], from + offset[i + 1]);
            m_items.resize(base);
            throw;
        }
    }

    // The record of that id, or null.
    Ptr find(Id id) const
    {
        auto it = const_cast<IdContainer*>(this)->lowerBound(id);
        return (it != m_items.end() && (*it)->getId() == id) ? *it : Ptr();
    }
    bool has(Id id) const { return static_cast<bool>(find(id)); }
    // Position of the record of that id, or size() when absent.
    std::size_t indexOf(Id id) const
    {
        auto it = const_cast<IdContainer*>(this)->lowerBound(id);
        return (it != m_items.end() && (*it)->getId() == id) ? std::size_t(it - m_items.begin()) : m_items.size();
    }
    bool remove(Id id)
    {
        auto it = lowerBound(id);
        if (it == m_items.end() || (*it)->getId() != id)
            return false;
        m_items.erase(it);
        return true;
    }
    void clearItems()
    {
        // a model's million records: the pointers are dropped on two threads, each releasing the
        // record arrays it holds the last pointer to. Not more: every record counts itself down on
        // one shared counter, which eight threads pass between them (a million-node model on a
        // busy machine: eight threads 38-103 ms and twice the processor time of one thread, two
        // 29-60 ms at about that of one, one 49-68 ms).
        if (m_items.size() >= (std::size_t(1) << 16)) {
            const std::size_t half = m_items.size() / 2;
            try {
                Parallel::run(2, [this, half](std::size_t k) {
                    for (std::size_t i = k ? half : 0, e = k ? m_items.size() : half; i < e; ++i)
                        m_items[i].reset();
                });
            } catch (...) {
                // a thread that could not start: what it would have released goes below
            }
        }
        m_items.clear();
    }
    VId ids() const
    {
        VId out;
        out.reserve(m_items.size());
        for (const auto& p : m_items)
            out.push_back(p->getId());
        return out;
    }

protected:
    iterator lowerBound(Id id)
    {
        return std::lower_bound(m_items.begin(), m_items.end(), id, [](const Ptr& p, Id v) { return p->getId() < v; });
    }
    Storage m_items;
};

} // namespace korpo
} // namespace morva
