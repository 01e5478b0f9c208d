#pragma once

#include "sofa/core/objectmodel/BaseObject.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace sofa {
namespace core {

/// Creates components by class name (and template name) for scenes. Components register with
/// `RegisterObject` from static initialisers of their library.
class ObjectFactory
{
public:
    /// Makes the objects of one template instance of a class.
    class Creator
    {
    public:
        typedef std::shared_ptr<Creator> SPtr;
        virtual ~Creator() = default;
        virtual bool canCreate(objectmodel::BaseContext* context, objectmodel::BaseObjectDescription* arg) = 0;
        virtual objectmodel::BaseObject::SPtr createInstance(objectmodel::BaseContext* context,
                                                             objectmodel::BaseObjectDescription* arg) = 0;
        virtual const std::type_info& type() = 0;
        virtual const objectmodel::BaseClass* getClass() = 0;
        /// The plugin that registered it ("" for libraries linked by the program).
        virtual const char* getTarget() = 0;
    };

    /// Everything registered under one class name.
    class ClassEntry
    {
    public:
        typedef std::shared_ptr<ClassEntry> SPtr;
        std::string className;
        std::set<std::string> aliases;
        std::string description;
        std::string authors;
        std::string license;
        std::string defaultTemplate;
        std::map<std::string, Creator::SPtr> creatorMap;
        /// Template names in registration order.
        std::vector<std::string> templates;
    };

    static ObjectFactory* getInstance();
    static objectmodel::BaseObject::SPtr CreateObject(objectmodel::BaseContext* context,
                                                      objectmodel::BaseObjectDescription* arg)
    {
        return getInstance()->createObject(context, arg);
    }

    /// Creates the object of class `arg->getType()` and template `arg->getAttribute("template")`
    /// (the class's default template when none is given), reads the description into it and adds
    /// it to `context`. Returns null, with the reason in `arg->getErrors()` and as an error
    /// message, when the class or template is unknown or the class refuses the description.
    objectmodel::BaseObject::SPtr createObject(objectmodel::BaseContext* context,
                                               objectmodel::BaseObjectDescription* arg);

    /// Entry of a class or alias, or null.
    ClassEntry::SPtr findEntry(const std::string& classNameOrAlias) const;
    bool hasCreator(const std::string& classNameOrAlias) const { return findEntry(classNameOrAlias) != nullptr; }
    /// Every class entry, in order of first registration.
    void getAllEntries(std::vector<ClassEntry::SPtr>& result) const;
    /// Classes registered by one plugin, in registration order.
    std::vector<std::string> getClassNamesOfTarget(const std::string& target) const;
    bool addAlias(const std::string& alias, const std::string& className, bool force = false);

    /// Merges a registration; returns false when it adds nothing.
    bool registerEntry(const ClassEntry& entry);

    /// Name of the plugin whose library is being loaded; registrations made meanwhile belong to it.
    static void setCurrentTarget(const std::string& target);
    static std::string getCurrentTarget();

private:
    ClassEntry::SPtr entryFor(const std::string& className);

    std::map<std::string, ClassEntry::SPtr> m_registry; // names and aliases
    std::vector<ClassEntry::SPtr> m_order;
};

template <class T, class = void>
struct HasStaticTemplateName : std::false_type
{
};
template <class T>
struct HasStaticTemplateName<T, std::void_t<decltype(T::templateName(static_cast<const T*>(nullptr)))>> : std::true_type
{
};

/// Scene template name of a component class: its own `templateName()` when it declares one,
/// else the names of its data-type arguments.
template <class T>
std::string templateNameOf()
{
    if constexpr (HasStaticTemplateName<T>::value)
        return T::templateName(static_cast<const T*>(nullptr));
    else
        return T::GetClass()->templateName;
}

template <class RealObject>
class ObjectCreator : public ObjectFactory::Creator
{
public:
    ObjectCreator() : m_target(ObjectFactory::getCurrentTarget()) {}
    bool canCreate(objectmodel::BaseContext* context, objectmodel::BaseObjectDescription* arg) override
    {
        RealObject* obj = nullptr;
        return RealObject::canCreate(obj, context, arg);
    }
    objectmodel::BaseObject::SPtr createInstance(objectmodel::BaseContext* context,
                                                 objectmodel::BaseObjectDescription* arg) override
    {
        RealObject* obj = nullptr;
        return RealObject::create(obj, context, arg);
    }
    const std::type_info& type() override { return typeid(RealObject); }
    const objectmodel::BaseClass* getClass() override { return RealObject::GetClass(); }
    const char* getTarget() override { return m_target.c_str(); }

private:
    std::string m_target;
};

/// Registration of a class: `static int X = RegisterObject("description").add<X<Vec3dTypes>>(true);`
/// The conversion to int commits it and gives 1 (0 when it added nothing).
class RegisterObject
{
public:
    explicit RegisterObject(const std::string& description);

    RegisterObject& addAlias(const std::string& alias);
    RegisterObject& addDescription(const std::string& description);
    RegisterObject& addAuthor(const std::string& author);
    RegisterObject& addLicense(const std::string& license);

    /// Adds one template instance; `defaultTemplate` makes it the one used when a scene gives none.
    template <class RealObject>
    RegisterObject& add(bool defaultTemplate = false)
    {
        return addCreator(RealObject::GetClass()->className, templateNameOf<RealObject>(),
                          std::make_shared<ObjectCreator<RealObject>>(), defaultTemplate);
    }
    RegisterObject& addCreator(const std::string& className, const std::string& templateName,
                               ObjectFactory::Creator::SPtr creator, bool defaultTemplate = false);

    operator int();

private:
    ObjectFactory::ClassEntry m_entry;
    bool m_valid = true;
};

} // namespace core
} // namespace sofa
