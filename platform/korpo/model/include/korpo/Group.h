/*
 * Stores an id, a name and an ordered id list once in a template, from which four otherwise
 * identical group types derive. Passing the derived type down gives each kind its own IdGenerator
 * base, and explicit ids are reported there through seeId.
 */
#pragma once

#include <string>

#include "korpo/IdGenerator.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

// A named list of ids (nodes or elements of one dimension). Deck parts and sets become groups.
template <class Derived>
class Group : public IdGenerator<Derived>
{
public:
    // The base depends on the template parameter, so its static functions need the qualified name;
    // a bare nextId() would not be looked up there.
    Group() : m_id(IdGenerator<Derived>::nextId()) {}
    explicit Group(Id id) : m_id(id) { IdGenerator<Derived>::seeId(id); }
    Group(Id id, std::string name, VId items) : m_id(id), m_name(std::move(name)), m_items(std::move(items))
    {
        IdGenerator<Derived>::seeId(id);
    }

    Id getId() const { return m_id; }
    void setId(Id id)
    {
        m_id = id;
        IdGenerator<Derived>::seeId(id);
    }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    const VId& get() const { return m_items; }
    // A group holds no link to a model, so edits made here leave FEModel's revisions unchanged
    // until touchGroups is called.
    VId& get() { return m_items; }
    void set(const VId& items) { m_items = items; }
    // Duplicates are kept: adding 7 twice gives size 2.
    void addInGroup(Id id) { m_items.push_back(id); }
    std::size_t size() const { return m_items.size(); }

    // Item order counts, so {1, 2} and {2, 1} differ.
    bool operator==(const Group& o) const { return m_id == o.m_id && m_name == o.m_name && m_items == o.m_items; }

private:
    Id m_id;
    std::string m_name;
    VId m_items;
};

class GroupNode : public Group<GroupNode>
{
public:
    using Group::Group;
};
class GroupElements1D : public Group<GroupElements1D>
{
public:
    using Group::Group;
};
class GroupElements2D : public Group<GroupElements2D>
{
public:
    using Group::Group;
};
class GroupElements3D : public Group<GroupElements3D>
{
public:
    using Group::Group;
};

} // namespace korpo
} // namespace morva
