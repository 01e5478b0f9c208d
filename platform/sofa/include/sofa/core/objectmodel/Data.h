/*
 * Holds one value of a C++ type and ties each way of changing it to the change tracking of its
 * base class. Reads refresh a dirty value first, while setValue, endEdit and a successful parse
 * finish in changed(), which marks dependants dirty. Code that edits through a pointer has to
 * close with endEdit, or nothing downstream learns of the change. The value can also come from
 * text or from another Data, and text that fails to parse leaves the old value in place.
 */
#pragma once

#include "sofa/core/objectmodel/BaseData.h"
#include "sofa/helper/TextIO.h"

#include <sstream>
#include <string>
#include <typeinfo>

namespace sofa {
namespace core {
namespace objectmodel {

std::string demangledTypeName(const std::type_info& t);

/// A typed Data. Reading (`getValue`, `beginEdit`) first brings the value up to date: from the
/// parent link, or by running the engine that computes it.
template <class T>
class Data : public BaseData
{
public:
    typedef T value_type;

    struct InitData : public BaseInitData
    {
        T value{};
    };

    explicit Data(const BaseInitData& init) : BaseData(init), m_value() {}
    explicit Data(const InitData& init) : BaseData(init), m_value(init.value) {}
    explicit Data(const std::string& help = std::string(), bool isDisplayed = true, bool isReadOnly = false)
        : BaseData(help, isDisplayed, isReadOnly), m_value()
    {
    }
    Data(const T& value, const std::string& help, bool isDisplayed = true, bool isReadOnly = false)
        : BaseData(help, isDisplayed, isReadOnly), m_value(value)
    {
    }

    // Returns a reference to the stored value, not a copy, so a later write shows through it.
    const T& getValue() const
    {
        updateIfDirty();
        return m_value;
    }
    void setValue(const T& v)
    {
        m_value = v;
        endEdit();
    }
    /// Up-to-date value to modify; finish with `endEdit`.
    T* beginEdit()
    {
        // Refreshing first lets a caller change one part of the value and keep the rest current.
        updateIfDirty();
        return &m_value;
    }
    /// Value to overwrite without bringing it up to date first; finish with `endEdit`.
    T* beginWriteOnly() { return &m_value; }
    void endEdit() { changed(); }

    bool read(const std::string& text) override
    {
        if (!text.empty() && text[0] == '@')
            return setParent(text);
        // Blank text bypasses the parser and goes to readEmptyText, except for strings, where
        // blank text is itself a value.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos && !std::is_same<T, std::string>::value) {
            helper::readEmptyText(m_value);
            changed();
            return true;
        }
        std::istringstream is(text);
        // Parsing works on a copy, so a failure returns before m_value or the counter is touched.
        T v = m_value;
        if (!helper::TextIO<T>::read(is, v))
            return false;
        m_value = std::move(v);
        changed();
        return true;
    }

    std::string getValueString() const override
    {
        std::ostringstream os;
        helper::TextIO<T>::write(os, getValue());
        return os.str();
    }
    std::string getValueTypeString() const override { return demangledTypeName(typeid(T)); }
    const std::type_info& getValueType() const override { return typeid(T); }

    bool copyValue(const BaseData* from) override
    {
        if (!from)
            return false;
        if (auto* same = dynamic_cast<const Data<T>*>(from)) {
            m_value = same->getValue();
        } else {
            std::istringstream is(from->getValueString());
            T v = m_value;
            if (is.str().find_first_not_of(" \t\r\n") == std::string::npos) {
                helper::readEmptyText(m_value);
            } else {
                if (!helper::TextIO<T>::read(is, v))
                    return false;
                m_value = std::move(v);
            }
        }
        // Only the counter moves here; unlike changed(), this neither sets the set flag nor marks
        // dependants dirty.
        countChange();
        return true;
    }

private:
    T m_value;
};

} // namespace objectmodel
} // namespace core

template <class T>
using Data = core::objectmodel::Data<T>;

} // namespace sofa
