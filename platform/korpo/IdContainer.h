#ifndef MORVA_KORPO_IDCONTAINER_H
#define MORVA_KORPO_IDCONTAINER_H

#include <algorithm>
#include <memory>
#include <vector>

#include "korpo/Types.h"

namespace morva {
namespace korpo {

// Ordered, id-unique list of shared records (nodes, elements, groups, frames). Records are
// kept sorted by id: a record whose id is above the last one is appended (the common case
// when reading a deck), otherwise its place is found by bisection and a record with the same
// id is replaced. Lookups by id bisect.
template <class T>
class IdContainer {
public:
    using Ptr = std::shared_ptr<T>;
    using Storage = std::vector<Ptr>;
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
    // Adds n empty slots at the end and returns the first, for records in ascending id order
    // above the last one (the bulk readers, which check the order themselves and fill every slot,
    // from several threads, before the container is used again).
    Ptr* appendSlots(std::size_t n)
    {
        m_items.resize(m_items.size() + n);
        return m_items.data() + (m_items.size() - n);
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
    void clearItems() { m_items.clear(); }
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
        return std::lower_bound(m_items.begin(), m_items.end(), id,
                                [](const Ptr& p, Id v) { return p->getId() < v; });
    }
    Storage m_items;
};

} // namespace korpo
} // namespace morva

#endif
