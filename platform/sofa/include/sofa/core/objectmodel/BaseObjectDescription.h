#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sofa {
namespace core {
namespace objectmodel {

/// What a scene says about one object to create: its class ("type"), name and attributes.
class BaseObjectDescription
{
public:
    BaseObjectDescription() = default;
    BaseObjectDescription(const std::string& name, const std::string& type);

    std::string getName() const { return getAttribute("name"); }
    void setName(const std::string& n) { setAttribute("name", n); }
    std::string getType() const { return getAttribute("type"); }

    /// Value of an attribute, or `defaultValue` when absent.
    std::string getAttribute(const std::string& attr, const std::string& defaultValue = std::string()) const;
    bool hasAttribute(const std::string& attr) const;
    void setAttribute(const std::string& attr, const std::string& value);
    bool removeAttribute(const std::string& attr);
    const std::vector<std::pair<std::string, std::string>>& getAttributeList() const { return m_attributes; }

    /// Errors met while creating the object (e.g. an unknown class).
    std::vector<std::string>& getErrors() { return m_errors; }

private:
    std::vector<std::pair<std::string, std::string>> m_attributes;
    std::vector<std::string> m_errors;
};

} // namespace objectmodel
} // namespace core
} // namespace sofa
