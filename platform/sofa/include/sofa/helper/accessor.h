/*
 * Wraps access to a Data value in objects whose lifetime marks the access. A reader calls getValue
 * once and keeps a pointer to the result; a writer obtains its pointer from beginEdit and calls
 * endEdit on destruction. The write-only variant differs just in how the edit begins and shares
 * the same ending. Accessors own nothing, so the Data must outlive them.
 */
#pragma once

#include "sofa/core/objectmodel/Data.h"

#include <cstddef>

namespace sofa {
namespace helper {

/// Read access to an up-to-date Data value (`ra[i]`, `ra.size()`, `ra.ref()`).
template <class D>
class ReadAccessor;

template <class T>
class ReadAccessor<core::objectmodel::Data<T>>
{
public:
    explicit ReadAccessor(const core::objectmodel::Data<T>& d) : m_v(&d.getValue()) {}
    explicit ReadAccessor(const core::objectmodel::Data<T>* d) : m_v(&d->getValue()) {}

    const T& ref() const { return *m_v; }
    operator const T&() const { return *m_v; }
    const T* operator->() const { return m_v; }
    const T& operator*() const { return *m_v; }
    std::size_t size() const { return m_v->size(); }
    bool empty() const { return m_v->empty(); }
    // decltype(auto) passes on exactly what the container's operator[] returns, be it a reference
    // or a proxy object.
    decltype(auto) operator[](std::size_t i) const { return (*m_v)[i]; }
    auto begin() const { return m_v->begin(); }
    auto end() const { return m_v->end(); }

private:
    const T* m_v;
};

/// Write access: brings the value up to date, and records the change when it goes out of scope.
template <class D>
class WriteAccessor;

template <class T>
class WriteAccessor<core::objectmodel::Data<T>>
{
public:
    explicit WriteAccessor(core::objectmodel::Data<T>& d) : m_data(&d), m_v(d.beginEdit()) {}
    explicit WriteAccessor(core::objectmodel::Data<T>* d) : m_data(d), m_v(d->beginEdit()) {}
    // A copy would call endEdit a second time for a single beginEdit.
    WriteAccessor(const WriteAccessor&) = delete;
    WriteAccessor& operator=(const WriteAccessor&) = delete;
    ~WriteAccessor() { m_data->endEdit(); }

    T& wref() { return *m_v; }
    const T& ref() const { return *m_v; }
    operator T&() { return *m_v; }
    T* operator->() { return m_v; }
    T& operator*() { return *m_v; }
    // Assigns into the Data's value through the pointer; the accessor stays bound to the same
    // Data.
    WriteAccessor& operator=(const T& v)
    {
        *m_v = v;
        return *this;
    }
    std::size_t size() const { return m_v->size(); }
    bool empty() const { return m_v->empty(); }
    decltype(auto) operator[](std::size_t i) { return (*m_v)[i]; }
    void resize(std::size_t n) { m_v->resize(n); }
    void clear() { m_v->clear(); }
    template <class V>
    void push_back(const V& v)
    {
        m_v->push_back(v);
    }
    auto begin() { return m_v->begin(); }
    auto end() { return m_v->end(); }

protected:
    // Tells the protected constructor apart from the public one taking the same Data reference,
    // letting the derived class choose beginWriteOnly.
    struct WriteOnlyTag
    {
    };
    WriteAccessor(core::objectmodel::Data<T>& d, WriteOnlyTag) : m_data(&d), m_v(d.beginWriteOnly()) {}

private:
    core::objectmodel::Data<T>* m_data;
    T* m_v;
};

/// Write access without bringing the value up to date first (for values that are overwritten).
template <class D>
class WriteOnlyAccessor;

// The old content may be stale here, so overwrite it rather than read it. The inherited destructor
// ends the edit.
template <class T>
class WriteOnlyAccessor<core::objectmodel::Data<T>> : public WriteAccessor<core::objectmodel::Data<T>>
{
    typedef WriteAccessor<core::objectmodel::Data<T>> Inherit;

public:
    explicit WriteOnlyAccessor(core::objectmodel::Data<T>& d) : Inherit(d, typename Inherit::WriteOnlyTag()) {}
    using Inherit::operator=;
};

// Lets the compiler deduce T, sparing callers the full accessor type.
template <class T>
ReadAccessor<core::objectmodel::Data<T>> getReadAccessor(const core::objectmodel::Data<T>& d)
{
    return ReadAccessor<core::objectmodel::Data<T>>(d);
}

} // namespace helper
} // namespace sofa
