/*
 * Maps class names to creators and builds objects from their descriptions. A RegisterObject chain
 * collects one entry, and its conversion to int hands that entry to the singleton factory, which
 * merges it with what it already knows about the class. createObject() then looks up the name,
 * settles the template, asks the creator whether it accepts the description and builds the object.
 * Names and aliases share one registry, while a separate list keeps each class once, in order of
 * registration.
 */
#include "sofa/core/ObjectFactory.h"
#include "sofa/helper/logging/Messaging.h"

#include <mutex>

namespace sofa {
namespace core {

namespace {
std::string& currentTarget()
{
    // Built on first use, so it exists even when called during the static initialisation of
    // another unit.
    static std::string t;
    return t;
}
} // namespace

ObjectFactory* ObjectFactory::getInstance()
{
    // Components register from static initialisers, whose order across units is not fixed; a local
    // static is ready whichever runs first.
    static ObjectFactory instance;
    return &instance;
}

void ObjectFactory::setCurrentTarget(const std::string& target)
{
    currentTarget() = target;
}

std::string ObjectFactory::getCurrentTarget()
{
    return currentTarget();
}

ObjectFactory::ClassEntry::SPtr ObjectFactory::findEntry(const std::string& name) const
{
    const auto it = m_registry.find(name);
    return it == m_registry.end() ? nullptr : it->second;
}

// Returns the existing entry, also when the name is an alias, or creates one and puts it in both
// the registry and the ordered list.
ObjectFactory::ClassEntry::SPtr ObjectFactory::entryFor(const std::string& className)
{
    if (auto e = findEntry(className))
        return e;
    auto e = std::make_shared<ClassEntry>();
    e->className = className;
    m_registry[className] = e;
    m_order.push_back(e);
    return e;
}

void ObjectFactory::getAllEntries(std::vector<ClassEntry::SPtr>& result) const
{
    result = m_order;
}

std::vector<std::string> ObjectFactory::getClassNamesOfTarget(const std::string& target) const
{
    std::vector<std::string> names;
    for (const auto& e : m_order)
        for (const auto& c : e->creatorMap)
            if (target == c.second->getTarget()) {
                names.push_back(e->className);
                // One match is enough: a class with several templates in the target is listed
                // once.
                break;
            }
    return names;
}

bool ObjectFactory::addAlias(const std::string& alias, const std::string& className, bool force)
{
    auto target = findEntry(className);
    if (!target) {
        msg_error("ObjectFactory") << "Target class for alias '" << alias << "' not found: " << className;
        return false;
    }
    auto existing = findEntry(alias);
    // Repeating an alias for the same class is accepted. A name held by another class is taken
    // over only with force, and that class stays in the ordered list.
    if (existing && existing != target && !force) {
        msg_error("ObjectFactory") << "Name already in use: " << alias;
        return false;
    }
    m_registry[alias] = target;
    target->aliases.insert(alias);
    return true;
}

// Several registrations of one class add up: non-empty texts replace the earlier ones and new
// templates are appended. An entry without a name or creator is refused.
bool ObjectFactory::registerEntry(const ClassEntry& r)
{
    if (r.className.empty() || r.creatorMap.empty())
        return false;
    auto e = entryFor(r.className);
    if (!r.description.empty())
        e->description = r.description;
    if (!r.authors.empty())
        e->authors = r.authors;
    if (!r.license.empty())
        e->license = r.license;
    if (!r.defaultTemplate.empty())
        e->defaultTemplate = r.defaultTemplate;
    for (const std::string& t : r.templates) {
        // The first creator registered for a template stays in place.
        if (e->creatorMap.count(t)) {
            msg_warning("ObjectFactory") << "Class already registered: " << r.className << "<" << t << ">";
            continue;
        }
        e->creatorMap[t] = r.creatorMap.at(t);
        e->templates.push_back(t);
    }
    // Comes after the entry exists, since addAlias() looks the class up. A clashing alias is
    // logged but does not make the registration fail.
    for (const std::string& a : r.aliases)
        addAlias(a, r.className);
    return true;
}

objectmodel::BaseObject::SPtr ObjectFactory::createObject(objectmodel::BaseContext* context,
                                                          objectmodel::BaseObjectDescription* arg)
{
    if (!arg)
        return nullptr;
    const std::string className = arg->getType();
    // Reports a failure both in the description, for the caller, and in the log, then yields the
    // null result.
    const auto fail = [&](const std::string& why) -> objectmodel::BaseObject::SPtr {
        arg->getErrors().push_back(why);
        msg_error("ObjectFactory") << "Object type " << className << " was not created: " << why;
        return nullptr;
    };
    const auto entry = findEntry(className);
    if (!entry)
        return fail("The object is not in the factory.");

    std::string templateName = arg->getAttribute("template");
    Creator::SPtr creator;
    // Without a requested template, a creator registered under the empty name is preferred;
    // otherwise the class default is used. A class with only Vec3d and Rigid3d creators and Vec3d
    // as default yields Vec3d.
    if (templateName.empty()) {
        if (entry->creatorMap.count(""))
            templateName = "";
        else
            templateName = entry->defaultTemplate;
    }
    auto it = entry->creatorMap.find(templateName);
    if (it == entry->creatorMap.end()) {
        std::string available;
        for (const std::string& t : entry->templates)
            available += (available.empty() ? "" : ", ") + t;
        if (templateName.empty())
            return fail("No template given and the class has no default template (templates: " + available + ").");
        return fail("Template " + templateName + " is not registered (templates: " + available + ").");
    }
    creator = it->second;
    // The creator may refuse the description, so it is asked before anything is built.
    if (!creator->canCreate(context, arg))
        return fail("The object refused the description.");
    return creator->createInstance(context, arg);
}

RegisterObject::RegisterObject(const std::string& description)
{
    m_entry.description = description;
}

RegisterObject& RegisterObject::addAlias(const std::string& alias)
{
    m_entry.aliases.insert(alias);
    return *this;
}

RegisterObject& RegisterObject::addDescription(const std::string& description)
{
    // Appended as is, with no separator, whereas authors are joined by commas.
    m_entry.description += description;
    return *this;
}

RegisterObject& RegisterObject::addAuthor(const std::string& author)
{
    m_entry.authors += (m_entry.authors.empty() ? "" : ", ") + author;
    return *this;
}

RegisterObject& RegisterObject::addLicense(const std::string& license)
{
    m_entry.license += license;
    return *this;
}

RegisterObject& RegisterObject::addCreator(const std::string& className, const std::string& templateName,
                                           ObjectFactory::Creator::SPtr creator, bool defaultTemplate)
{
    // The first creator fixes the class name of the whole chain.
    if (m_entry.className.empty()) {
        m_entry.className = className;
    } else if (m_entry.className != className) {
        msg_error("ObjectFactory") << "Template instances of different classes in one registration: "
                                   << m_entry.className << " and " << className;
        // One foreign class invalidates the chain: nothing in it will be registered.
        m_valid = false;
        return *this;
    }
    if (m_entry.creatorMap.count(templateName)) {
        msg_warning("ObjectFactory") << "Template " << templateName << " of " << className << " added twice";
        return *this;
    }
    m_entry.creatorMap[templateName] = std::move(creator);
    m_entry.templates.push_back(templateName);
    // If several creators are flagged as default, the last one added is kept.
    if (defaultTemplate)
        m_entry.defaultTemplate = templateName;
    return *this;
}

// Registration happens here, when the chain initialises an int such as CGLinearSolverClass; the
// value is 1 on success and 0 otherwise.
RegisterObject::operator int()
{
    if (!m_valid)
        return 0;
    return ObjectFactory::getInstance()->registerEntry(m_entry) ? 1 : 0;
}

} // namespace core
} // namespace sofa
