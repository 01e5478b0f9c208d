/*
 * Keeps a sequence of ids in a union of an inline array and a heap pointer, with the capacity
 * alone telling which of the two is live. Copies and conversions from other id lists go through
 * assign, which empties the list, reserves room once and appends. Growth always passes through
 * reserve, the one place that allocates, while release frees a block and take hands it over for
 * the moves. Growing past the capacity invalidates pointers and iterators, and so does moving a
 * short list, whose ids live in the object itself.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>

#include "korpo/Types.h"

namespace morva {
namespace korpo {

// An element's node ids: a vector of ids that holds up to eight (every standard element) in the
// element itself, so that a model of a million elements is not a million small heap blocks to
// make, fault in and free. Longer lists move to the heap. Reads and converts like a VId, which it
// is made from and turns into where a VId is wanted.
class NodeList
{
public:
    using value_type = Id;
    using size_type = std::size_t;
    using iterator = Id*;
    using const_iterator = const Id*;
    using reference = Id&;
    using const_reference = const Id&;
    static constexpr std::size_t inlineCapacity = 8;

    NodeList() = default;
    explicit NodeList(std::size_t n, Id value = 0) { assign(n, value); }
    NodeList(std::initializer_list<Id> ids) { assign(ids.begin(), ids.end()); }
    NodeList(const VId& ids) { assign(ids.data(), ids.data() + ids.size()); }
    NodeList(const NodeList& o) { assign(o.begin(), o.end()); }
    NodeList(NodeList&& o) noexcept { take(o); }
    ~NodeList() { release(); }

    NodeList& operator=(const NodeList& o)
    {
        if (this != &o)
            assign(o.begin(), o.end());
        return *this;
    }
    NodeList& operator=(NodeList&& o) noexcept
    {
        // Without this test a self-move would free the block before take reads its pointer.
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    NodeList& operator=(const VId& ids)
    {
        assign(ids.data(), ids.data() + ids.size());
        return *this;
    }
    NodeList& operator=(std::initializer_list<Id> ids)
    {
        assign(ids.begin(), ids.end());
        return *this;
    }
    operator VId() const { return VId(begin(), end()); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    Id* data() { return onHeap() ? m_heap : m_inline; }
    const Id* data() const { return onHeap() ? m_heap : m_inline; }
    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    Id& operator[](std::size_t i) { return data()[i]; }
    const Id& operator[](std::size_t i) const { return data()[i]; }
    Id& at(std::size_t i)
    {
        check(i);
        return data()[i];
    }
    const Id& at(std::size_t i) const
    {
        check(i);
        return data()[i];
    }
    Id& front() { return data()[0]; }
    const Id& front() const { return data()[0]; }
    Id& back() { return data()[m_size - 1]; }
    const Id& back() const { return data()[m_size - 1]; }

    void clear() { m_size = 0; }
    // Allocates exactly n ids. Past the early return n exceeds 8, so the new capacity always marks
    // the list as being on the heap.
    void reserve(std::size_t n)
    {
        if (n <= m_capacity)
            return;
        Id* grown = new Id[n];
        // The ids must be copied out before m_heap is set, because the pointer shares its bytes
        // with the inline ids.
        std::copy(begin(), end(), grown);
        release();
        m_heap = grown;
        m_capacity = std::uint32_t(n);
    }
    void push_back(Id id)
    {
        // Doubling gives capacities 8, 16, 32: the ninth id is the one that moves a default list
        // to the heap.
        if (m_size == m_capacity)
            reserve(std::size_t(m_capacity) * 2);
        data()[m_size++] = id;
    }
    // Needs a non-empty list, as the unsigned size would wrap around from 0.
    void pop_back() { --m_size; }
    void resize(std::size_t n, Id value = 0)
    {
        reserve(n);
        if (n > m_size)
            std::fill(data() + m_size, data() + n, value);
        m_size = std::uint32_t(n);
    }
    void assign(std::size_t n, Id value)
    {
        clear();
        resize(n, value);
    }
    template <class It>
    void assign(It first, It last)
    {
        clear();
        reserve(std::size_t(std::distance(first, last)));
        for (; first != last; ++first)
            data()[m_size++] = *first;
    }
    // Appends, then rotates the new id into place: 9 inserted at position 1 of 1 2 3 gives 1 2 3
    // 9, then 1 9 2 3.
    iterator insert(const_iterator at, Id id)
    {
        // The position is kept as an index because push_back may move the ids and leave the
        // iterator dangling.
        const std::size_t k = std::size_t(at - begin());
        push_back(id);
        std::rotate(begin() + k, end() - 1, end());
        return begin() + k;
    }
    template <class It>
    iterator insert(const_iterator at, It first, It last)
    {
        const std::size_t k = std::size_t(at - begin()), old = m_size;
        reserve(m_size + std::size_t(std::distance(first, last)));
        for (; first != last; ++first)
            data()[m_size++] = *first;
        std::rotate(begin() + k, begin() + old, end());
        return begin() + k;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    // Closes the gap by moving the tail down and returns the place of the id that followed the
    // erased ones. The capacity stays, so a list on the heap remains there however short it gets.
    iterator erase(const_iterator first, const_iterator last)
    {
        Id* b = begin() + (first - begin());
        const std::size_t n = std::size_t(last - first);
        std::copy(b + n, end(), b);
        m_size -= std::uint32_t(n);
        return b;
    }

    friend bool operator==(const NodeList& a, const NodeList& b)
    {
        // Order counts, so 1 2 3 differs from 2 3 1. The sizes go first because std::equal reads
        // as many ids from b as a has.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const NodeList& a, const NodeList& b) { return !(a == b); }
    friend bool operator==(const NodeList& a, const VId& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const VId& a, const NodeList& b) { return b == a; }
    friend bool operator!=(const NodeList& a, const VId& b) { return !(a == b); }
    friend bool operator!=(const VId& a, const NodeList& b) { return !(b == a); }
    friend bool operator<(const NodeList& a, const NodeList& b)
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bool onHeap() const { return m_capacity > inlineCapacity; }
    // Leaves m_size alone: reserve relies on it to keep the count while it swaps blocks.
    void release()
    {
        if (onHeap())
            delete[] m_heap;
        m_capacity = inlineCapacity;
    }
    // Takes o's ids and leaves o empty (inline).
    void take(NodeList& o) noexcept
    {
        m_size = o.m_size;
        m_capacity = o.m_capacity;
        if (o.onHeap())
            m_heap = o.m_heap;
        else
            std::copy(o.m_inline, o.m_inline + o.m_size, m_inline);
        o.m_size = 0;
        // Back at the inline capacity, o no longer counts as on the heap, so its destructor leaves
        // the handed-over block alone.
        o.m_capacity = inlineCapacity;
    }
    void check(std::size_t i) const
    {
        if (i >= m_size)
            throw std::out_of_range("node list: index " + std::to_string(i) + " of " + std::to_string(m_size));
    }

    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = inlineCapacity;
    union {
        Id m_inline[inlineCapacity];
        Id* m_heap;
    };
};

} // namespace korpo
} // namespace morva
