/*
 * Turns a node list into a typed element: the node count alone decides the type, and a count with
 * no match gives ELT_UNDEFINED rather than an error. The faces of a solid are then picked by that
 * type.
 */
#include "korpo/Element.h"

namespace morva {
namespace korpo {

void Element1D::set(const VId& nodes)
{
    m_nodes = nodes;
    m_type = nodes.size() == 2 ? ELT_BAR : ELT_UNDEFINED;
}

void Element2D::set(const VId& nodes)
{
    m_nodes = nodes;
    m_type = nodes.size() == 3 ? ELT_TRI : nodes.size() == 4 ? ELT_QUAD : ELT_UNDEFINED;
}

void Element3D::set(const VId& nodes)
{
    m_nodes = nodes;
    switch (nodes.size()) {
    case 8:
        m_type = ELT_HEXA;
        break;
    case 4:
        m_type = ELT_TETRA;
        break;
    case 6:
        m_type = ELT_PENTA;
        break;
    case 5:
        m_type = ELT_PYRA;
        break;
    default:
        m_type = ELT_UNDEFINED;
    }
}

std::vector<VId> Element3D::faces() const
{
    const NodeList& n = m_nodes;
    auto f = [&](std::initializer_list<int> idx) {
        VId face;
        for (int i : idx)
            face.push_back(n[i]);
        return face;
    };
    // Guards the indexing in `f`, which checks no bounds of its own.
    if (n.size() != elementTypeNodeCount(m_type))
        return {};
    switch (m_type) {
    case ELT_HEXA:
        // Two faces sharing an edge run it in opposite directions, so their normals agree; they
        // point outwards when nodes 0 to 3 turn counter-clockwise seen from nodes 4 to 7.
        return {f({0, 3, 2, 1}), f({4, 5, 6, 7}), f({0, 1, 5, 4}), f({1, 2, 6, 5}), f({2, 3, 7, 6}), f({3, 0, 4, 7})};
    case ELT_TETRA:
        return {f({0, 2, 1}), f({0, 1, 3}), f({1, 2, 3}), f({0, 3, 2})};
    case ELT_PENTA:
        return {f({0, 2, 1}), f({3, 4, 5}), f({0, 1, 4, 3}), f({1, 2, 5, 4}), f({2, 0, 3, 5})};
    case ELT_PYRA:
        return {f({0, 3, 2, 1}), f({0, 1, 4}), f({1, 2, 4}), f({2, 3, 4}), f({3, 0, 4})};
    default:
        return {};
    }
}

} // namespace korpo
} // namespace morva
