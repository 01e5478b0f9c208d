#pragma once

#include "sofa/core/objectmodel/DDGNode.h"

#include <string>
#include <typeinfo>

namespace sofa {
namespace core {
namespace objectmodel {

class Base;

/// A named, typed value of a component, with help text, flags, a change counter and an optional
/// parent Data whose value it follows (a link made in the scene with "@path.field").
///
/// A Data counts as set once it was given a value (written, read from text) or a parent.
/// Every write and every value pulled from the parent increments the counter.
class BaseData : public DDGNode
{
public:
    /// What `Base::initData` hands to a Data's constructor.
    struct BaseInitData
    {
        BaseData* data = nullptr;
        Base* owner = nullptr;
        const char* name = "";
        const char* helpMsg = "";
        bool isDisplayed = true;
        bool isReadOnly = false;
    };

    explicit BaseData(const BaseInitData& init);
    explicit BaseData(const std::string& help, bool isDisplayed = true, bool isReadOnly = false);
    ~BaseData() override;

    const std::string& getName() const { return m_name; }
    void setName(const std::string& n) { m_name = n; }
    const std::string& getHelp() const { return m_help; }
    void setHelp(const std::string& h) { m_help = h; }
    const std::string& getGroup() const { return m_group; }
    void setGroup(const std::string& g) { m_group = g; }
    Base* getOwner() const { return m_owner; }
    void setOwner(Base* o) { m_owner = o; }

    bool isDisplayed() const { return m_displayed; }
    void setDisplayed(bool b) { m_displayed = b; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool b) { m_readOnly = b; }
    bool isPersistent() const { return m_persistent; }
    void setPersistent(bool b) { m_persistent = b; }

    bool isSet() const { return m_isSet; }
    void forceSet() { m_isSet = true; }
    void unset() { m_isSet = false; }
    /// Number of changes of the value so far.
    int getCounter() const { return m_counter; }

    /// Sets the value from its text form; text starting with '@' sets a parent link instead.
    virtual bool read(const std::string& text) = 0;
    virtual std::string getValueString() const = 0;
    virtual std::string getValueTypeString() const = 0;
    virtual const std::type_info& getValueType() const = 0;
    /// Copies the value of another Data: directly when the types match, else through text.
    virtual bool copyValue(const BaseData* from) = 0;

    /// Follows `parent` (null removes the link). Returns false for a link to itself.
    bool setParent(BaseData* parent, const std::string& path = std::string());
    /// Follows the Data named by "@path.field" (or "@path", meaning a field of the same name),
    /// resolved from the owner's place in the scene graph; resolved later when it cannot be yet.
    bool setParent(const std::string& path);
    BaseData* getParent() const { return m_parent; }
    const std::string& getLinkPath() const { return m_linkPath; }
    bool hasPendingLink() const { return !m_linkPath.empty() && !m_parent; }
    /// Tries to resolve a pending link; true when the Data has a parent afterwards.
    bool resolvePendingLink();

    /// Brings inputs up to date and takes the parent's value.
    void update() override;
    /// For an engine output, marks the engine dirty (and so all of its outputs).
    void setDirtyValue() override;

protected:
    /// Records a change of the value: counter, set flag, clean, dependants dirty.
    void changed();
    void countChange() { ++m_counter; }

private:
    std::string m_name;
    std::string m_help;
    std::string m_group;
    Base* m_owner = nullptr;
    BaseData* m_parent = nullptr;
    std::string m_linkPath;
    int m_counter = 0;
    bool m_isSet = false;
    bool m_displayed = true;
    bool m_readOnly = false;
    bool m_persistent = true;
};

} // namespace objectmodel
} // namespace core
} // namespace sofa
