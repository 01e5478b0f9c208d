#pragma once

#include <string>
#include <vector>

namespace sofa {
namespace core {
namespace objectmodel {

class Base;

/// A reference from one object to other objects of the scene, given as paths ("@../dofs";
/// several separated by spaces), resolved from the owner's place in the graph when first used.
class BaseLink
{
public:
    BaseLink(Base* owner, const char* name, const char* help);
    virtual ~BaseLink() = default;
    BaseLink(const BaseLink&) = delete;
    BaseLink& operator=(const BaseLink&) = delete;

    const std::string& getName() const { return m_name; }
    const std::string& getHelp() const { return m_help; }
    /// Sets the paths; false when one does not start with '@'.
    bool read(const std::string& text);
    std::string getValueString() const;
    bool isSet() const { return !m_paths.empty() || !m_targets.empty(); }

    std::size_t size() const;
    /// Target i, resolving it when needed; null when unresolved.
    Base* getLinkedBase(std::size_t i = 0) const;
    /// Adds a target directly (no path).
    void addBase(Base* b);
    void clear();
    /// Resolves every path that can be; true when all are resolved.
    bool resolve() const;

protected:
    virtual bool accepts(Base* b) const = 0;

private:
    Base* m_owner;
    std::string m_name;
    std::string m_help;
    std::vector<std::string> m_paths;     // empty entry for targets added directly
    mutable std::vector<Base*> m_targets; // parallel to m_paths
};

/// Link to one object of type T.
template <class T>
class SingleLink : public BaseLink
{
public:
    SingleLink(Base* owner, const char* name, const char* help) : BaseLink(owner, name, help) {}
    T* get() const { return size() ? dynamic_cast<T*>(getLinkedBase(0)) : nullptr; }
    void set(T* t)
    {
        clear();
        if (t)
            addBase(t);
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

protected:
    bool accepts(Base* b) const override { return dynamic_cast<T*>(b) != nullptr; }
};

/// Links to several objects of type T, in order.
template <class T>
class MultiLink : public BaseLink
{
public:
    MultiLink(Base* owner, const char* name, const char* help) : BaseLink(owner, name, help) {}
    T* get(std::size_t i) const { return dynamic_cast<T*>(getLinkedBase(i)); }
    void add(T* t) { addBase(t); }
    std::vector<T*> getAll() const
    {
        std::vector<T*> r;
        for (std::size_t i = 0; i < size(); ++i)
            r.push_back(get(i));
        return r;
    }

protected:
    bool accepts(Base* b) const override { return dynamic_cast<T*>(b) != nullptr; }
};

} // namespace objectmodel
} // namespace core
} // namespace sofa
