/*
 * Gives metadata records a name and a virtual destructor to build on.
 */
#pragma once

#include <string>

namespace morva {
namespace korpo {

// A named metadata record.
class BaseMetadata
{
public:
    BaseMetadata() = default;
    explicit BaseMetadata(std::string name) : m_name(std::move(name)) {}
    virtual ~BaseMetadata() = default;

    const std::string& name() const { return m_name; }
    // Renames the record only; a map holding it keeps the old key.
    void setName(const std::string& n) { m_name = n; }

protected:
    std::string m_name;
};

} // namespace korpo
} // namespace morva
