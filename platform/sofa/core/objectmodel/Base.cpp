/*
 * Gives objects named fields and links, and fills them from the attributes of a description.
 * Fields are registered under a name and optional aliases in one list that findData() searches;
 * parse() goes through the attributes and hands each text to the matching field or link.
 * BaseObjectDescription is the source side: an ordered list of name and value pairs with unique
 * names.
 */
#include "sofa/core/objectmodel/Base.h"
#include "sofa/core/objectmodel/BaseObjectDescription.h"
#include "sofa/helper/logging/Messaging.h"

#include <algorithm>

namespace sofa {
namespace core {
namespace objectmodel {

constexpr helper::system::SofaEndl Base::sendl;

Base::Base()
    : name(initData(&name, std::string(), "name", "object name")),
      f_printLog(initData(&f_printLog, false, "printLog", "if true, emits extra messages at runtime.")),
      sout(this, helper::logging::Message::Info), serr(this, helper::logging::Message::Error),
      sinfo(this, helper::logging::Message::Info)
{
}

// The fields of derived classes are already destroyed here: they are not touched.
Base::~Base() = default;

// Only stores the pointer and never reads through it, so the field itself need not be constructed
// yet.
void Base::fillInit(BaseData::BaseInitData& d, BaseData* field, const char* n, const char* help, bool isDisplayed,
                    bool isReadOnly)
{
    d.data = field;
    d.owner = this;
    d.name = n;
    d.helpMsg = help;
    d.isDisplayed = isDisplayed;
    d.isReadOnly = isReadOnly;
}

BaseData* Base::findData(const std::string& n) const
{
    // Main names and aliases are in the same list, and the earliest entry wins.
    for (const auto& a : m_aliases)
        if (a.first == n)
            return a.second;
    return nullptr;
}

void Base::addData(BaseData* field, const std::string& n)
{
    if (!field)
        return;
    // The duplicate is still added: it stays in the field list although a search by name stops at
    // the first one.
    if (findData(n))
        msg_warning(this) << "Data field name \"" << n << "\" is used twice; the first one is found by name.";
    field->setName(n);
    field->setOwner(this);
    m_fields.push_back(field);
    m_aliases.emplace_back(n, field);
}

void Base::removeData(BaseData* field)
{
    m_fields.erase(std::remove(m_fields.begin(), m_fields.end(), field), m_fields.end());
    // Drops the main name and every alias, so that no lookup can return the removed field.
    m_aliases.erase(std::remove_if(m_aliases.begin(), m_aliases.end(),
                                   [field](const std::pair<std::string, BaseData*>& a) { return a.second == field; }),
                    m_aliases.end());
}

// No check for clashes: an alias equal to an earlier name is stored but not found.
void Base::addAlias(BaseData* field, const char* alias)
{
    if (field && alias)
        m_aliases.emplace_back(alias, field);
}

// Resolves nothing at this level, whatever the path, as does findLinkedObject().
BaseData* Base::findLinkedData(const std::string&, const BaseData*) const
{
    return nullptr;
}

Base* Base::findLinkedObject(const std::string&) const
{
    return nullptr;
}

BaseLink* Base::findLink(const std::string& n) const
{
    for (BaseLink* l : m_links)
        if (l->getName() == n)
            return l;
    return nullptr;
}

// Problems are reported as warnings and parsing goes on, so one bad attribute does not stop the
// others from being read.
void Base::parse(BaseObjectDescription* arg)
{
    if (!arg)
        return;
    for (const auto& attr : arg->getAttributeList()) {
        // These two select the class and its template in the factory; they are not fields to fill.
        if (attr.first == "type" || attr.first == "template")
            continue;
        BaseData* d = findData(attr.first);
        if (!d) {
            // Links are tried only when no field has the name, so a field hides a link of the same
            // name.
            if (BaseLink* l = findLink(attr.first)) {
                if (!l->read(attr.second))
                    msg_warning(this) << "Could not read link " << attr.first << ": " << attr.second;
                continue;
            }
            msg_warning(this) << "Unknown attribute \"" << attr.first << "\" ignored.";
            continue;
        }
        if (!d->read(attr.second))
            msg_warning(this) << "Could not read value for data field " << attr.first << ": " << attr.second;
    }
}

BaseObjectDescription::BaseObjectDescription(const std::string& n, const std::string& type)
{
    // Empty values are left out, so hasAttribute() is false and getAttribute() returns the
    // caller's default.
    if (!n.empty())
        setAttribute("name", n);
    if (!type.empty())
        setAttribute("type", type);
}

// The default applies only to an absent attribute; one set to an empty text returns that empty
// text.
std::string BaseObjectDescription::getAttribute(const std::string& attr, const std::string& defaultValue) const
{
    for (const auto& a : m_attributes)
        if (a.first == attr)
            return a.second;
    return defaultValue;
}

bool BaseObjectDescription::hasAttribute(const std::string& attr) const
{
    for (const auto& a : m_attributes)
        if (a.first == attr)
            return true;
    return false;
}

void BaseObjectDescription::setAttribute(const std::string& attr, const std::string& value)
{
    for (auto& a : m_attributes)
        if (a.first == attr) {
            // Replacing in place keeps names unique and the attribute at its original rank.
            a.second = value;
            return;
        }
    m_attributes.emplace_back(attr, value);
}

bool BaseObjectDescription::removeAttribute(const std::string& attr)
{
    const auto it = std::find_if(m_attributes.begin(), m_attributes.end(),
                                 [&](const std::pair<std::string, std::string>& a) { return a.first == attr; });
    if (it == m_attributes.end())
        return false;
    // Erasing one element is enough, because setAttribute() stores a name only once.
    m_attributes.erase(it);
    return true;
}

} // namespace objectmodel
} // namespace core
} // namespace sofa
