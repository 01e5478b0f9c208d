#pragma once

#include "sofa/core/objectmodel/BaseClass.h"
#include "sofa/core/objectmodel/Data.h"
#include "sofa/core/objectmodel/Link.h"
#include "sofa/core/sptr.h"
#include "sofa/helper/system/SofaOStream.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace sofa {
namespace core {
namespace objectmodel {

class BaseObjectDescription;

/// Root of every framework object: reference count, name, Data fields with aliases, class
/// information, the log flag and the information and error streams `sout` and `serr`.
class Base
{
    // Declared first: the Data members below register themselves here while being built.
    std::vector<BaseData*> m_fields;
    std::vector<std::pair<std::string, BaseData*>> m_aliases;
    std::vector<BaseLink*> m_links;
    mutable std::atomic<int> m_refCount{0};

public:
    typedef Base MyType;
    typedef sptr<Base> SPtr;

    Base();
    virtual ~Base();
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    static const BaseClass* GetClass() { return ClassInfo<Base>::get(); }
    virtual const BaseClass* getClass() const { return GetClass(); }
    std::string getClassName() const { return getClass()->className; }
    virtual std::string getTemplateName() const { return getClass()->templateName; }
    std::string getTypeName() const { return getClass()->typeName; }

    const std::string& getName() const { return name.getValue(); }
    void setName(const std::string& n) { name.setValue(n); }

    /// Whether information messages of this object are shown ("printLog").
    bool notMuted() const { return f_printLog.getValue(); }

    /// Fields in declaration order.
    const std::vector<BaseData*>& getDataFields() const { return m_fields; }
    /// Field by name or alias, or null.
    BaseData* findData(const std::string& name) const;
    /// Every (name or alias, field) pair.
    const std::vector<std::pair<std::string, BaseData*>>& getDataAliases() const { return m_aliases; }
    void addData(BaseData* field, const std::string& name);
    void addData(BaseData* field) { addData(field, field->getName()); }
    void removeData(BaseData* field);
    void addAlias(BaseData* field, const char* alias);

    /// Links to other objects, in declaration order.
    const std::vector<BaseLink*>& getLinks() const { return m_links; }
    BaseLink* findLink(const std::string& name) const;
    void addLink(BaseLink* l) { m_links.push_back(l); }
    /// The object or node at `path` (without '@') seen from this object, or null.
    virtual Base* findLinkedObject(const std::string& path) const;

    /// Resolves "@path.field" relative to this object; objects outside a scene graph resolve nothing.
    virtual BaseData* findLinkedData(const std::string& path, const BaseData* from) const;

    /// Sets fields (and object links) from a description's attributes: values, or links for texts
    /// starting with '@'.
    /// Unknown attributes are reported as warnings, except "type", "template" and "name".
    virtual void parse(BaseObjectDescription* arg);

    template <class T>
    typename Data<T>::InitData initData(Data<T>* field, const T& value, const char* name, const char* help,
                                        bool isDisplayed = true, bool isReadOnly = false)
    {
        typename Data<T>::InitData d;
        fillInit(d, field, name, help, isDisplayed, isReadOnly);
        d.value = value;
        return d;
    }
    template <class T>
    BaseData::BaseInitData initData(Data<T>* field, const char* name, const char* help, bool isDisplayed = true,
                                    bool isReadOnly = false)
    {
        BaseData::BaseInitData d;
        fillInit(d, field, name, help, isDisplayed, isReadOnly);
        return d;
    }

    // Reference counting for sptr.
    void addRef() const { ++m_refCount; }
    void release() const
    {
        if (--m_refCount == 0)
            delete this;
    }
    int getRefCount() const { return m_refCount; }

    Data<std::string> name;
    Data<bool> f_printLog;

    helper::system::SofaOStream sout;
    helper::system::SofaOStream serr;
    helper::system::SofaOStream sinfo;
    static constexpr helper::system::SofaEndl sendl{};

private:
    void fillInit(BaseData::BaseInitData& d, BaseData* field, const char* name, const char* help, bool isDisplayed,
                  bool isReadOnly);
};

inline void intrusive_ptr_add_ref(const Base* b)
{
    b->addRef();
}
inline void intrusive_ptr_release(const Base* b)
{
    b->release();
}

/// Creates a framework object held by its reference-counted pointer.
template <class T, class... A>
sptr<T> New(A&&... a)
{
    return sptr<T>(new T(std::forward<A>(a)...));
}

} // namespace objectmodel
} // namespace core
} // namespace sofa
