#pragma once

#include "korpo/IdGenerator.h"
#include "korpo/NodeList.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

// An element: id, type and node ids in the element's node order (node ids, not indices), held in
// the element itself (NodeList: no heap block for up to eight nodes).
template <class Derived>
class Element : public IdGenerator<Derived>
{
public:
    Id getId() const { return m_id; }
    void setId(Id id)
    {
        m_id = id;
        IdGenerator<Derived>::seeId(id);
    }
    ElementType getType() const { return m_type; }
    void setType(ElementType type) { m_type = type; }
    const NodeList& get() const { return m_nodes; }
    NodeList& get() { return m_nodes; }
    std::size_t size() const { return m_nodes.size(); }

    bool operator==(const Element& o) const { return m_id == o.m_id && m_type == o.m_type && m_nodes == o.m_nodes; }

protected:
    Element() : m_id(IdGenerator<Derived>::nextId()) {}
    Element(Id id, ElementType type, NodeList nodes) : m_id(id), m_type(type), m_nodes(std::move(nodes))
    {
        IdGenerator<Derived>::seeId(id);
    }
    Element(typename IdGenerator<Derived>::BatchCounted tag, Id id, ElementType type, const NodeList& nodes)
        : IdGenerator<Derived>(tag), m_id(id), m_type(type), m_nodes(nodes)
    {
    }
    Id m_id;
    ElementType m_type = ELT_UNDEFINED;
    NodeList m_nodes;
};

// Beams, bars and springs (ELT_BAR).
class Element1D : public Element<Element1D>
{
public:
    Element1D() = default;
    Element1D(Id id, NodeList nodes) : Element(id, ELT_BAR, std::move(nodes)) {}
    Element1D(Id id, ElementType type, NodeList nodes) : Element(id, type, std::move(nodes)) {}
    // For bulk readers, which then call IdGenerator<Element1D>::counted once for the batch.
    Element1D(BatchCounted tag, Id id, ElementType type, const NodeList& nodes) : Element(tag, id, type, nodes) {}
    // Replaces the nodes; the type becomes ELT_BAR for two nodes, ELT_UNDEFINED otherwise.
    void set(const VId& nodes);
};

// Shells: triangles (ELT_TRI, ELT_TRI_THICK) and quadrangles (ELT_QUAD, ELT_QUAD_THICK).
class Element2D : public Element<Element2D>
{
public:
    Element2D() = default;
    Element2D(Id id, ElementType type, NodeList nodes) : Element(id, type, std::move(nodes)) {}
    // For bulk readers, which then call IdGenerator<Element2D>::counted once for the batch.
    Element2D(BatchCounted tag, Id id, ElementType type, const NodeList& nodes) : Element(tag, id, type, nodes) {}
    // Replaces the nodes; the type follows the count: 3 gives ELT_TRI, 4 ELT_QUAD, other
    // counts ELT_UNDEFINED.
    void set(const VId& nodes);
};

// Solids: hexahedra, tetrahedra, pentahedra, pyramids.
class Element3D : public Element<Element3D>
{
public:
    Element3D() = default;
    Element3D(Id id, ElementType type, NodeList nodes) : Element(id, type, std::move(nodes)) {}
    // For bulk readers, which then call IdGenerator<Element3D>::counted once for the batch.
    Element3D(BatchCounted tag, Id id, ElementType type, const NodeList& nodes) : Element(tag, id, type, nodes) {}
    // Replaces the nodes; the type follows the count: 8 hexa, 4 tetra, 6 penta, 5 pyramid.
    void set(const VId& nodes);
    // Faces of the solid as node-id lists, ordered so that their normals point outwards
    // for a positively oriented element.
    std::vector<VId> faces() const;
};

} // namespace korpo
} // namespace morva
