/*
 * Builds a surface mesh out of envelope faces, giving each model node one vertex, numbered in the
 * order of first use, so that faces sharing a node share its vertex.
 */
#include "sofamorva/EntityEnvelopeMesh.h"

#include "korpo/Node.h"

#include <iostream>

namespace sofaMorva {

void EntityEnvelopeMesh::addVertex(morva::korpo::Id nodeId)
{
    if (m_index.count(nodeId))
        return;
    const morva::korpo::Node& n = m_fem.getNode(nodeId);
    vertices.push_back(sofa::defaulttype::Vec3d(n.getCoordX(), n.getCoordY(), n.getCoordZ()));
    m_index[nodeId] = m_counter++;
}

void EntityEnvelopeMesh::addFace(const morva::korpo::Element2D& face)
{
    // The corners are registered first, because the m_index.at() below throws for a node without a
    // vertex.
    for (auto id : face.get())
        addVertex(id);
    const int type = static_cast<int>(face.getType());
    std::size_t corners = 0;
    if (type == 4 || type == 5)
        corners = 4;
    else if (type == 6 || type == 7)
        corners = 3;
    else {
        std::cerr << "ElementType not handled: " << type << std::endl;
        return;
    }
    // Slot 0 takes the corner indices; the other two slots stay empty.
    Facet facet(3);
    for (std::size_t k = 0; k < corners && k < face.get().size(); ++k)
        facet[0].push_back(int(m_index.at(face.get()[k])));
    facets.push_back(facet);
}

} // namespace sofaMorva
