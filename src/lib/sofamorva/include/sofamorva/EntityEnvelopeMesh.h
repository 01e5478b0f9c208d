#pragma once

#include "korpo/Element.h"
#include "korpo/FEModel.h"
#include "korpo/Metadata.h"

#include "sofa/helper/io/Mesh.h"

#include <map>
#include <string>

namespace sofaMorva {

// The 2D envelope of an entity as a framework mesh: one vertex per distinct node, numbered in order
// of first use; quadrangles and triangles as facets.
class EntityEnvelopeMesh : public sofa::helper::io::Mesh
{
public:
    EntityEnvelopeMesh(const morva::korpo::Metadata& metadata, const morva::korpo::FEModel& fem, std::string entityName)
        : m_metadata(metadata), m_fem(fem), m_entityName(std::move(entityName))
    {
    }

    void addFace(const morva::korpo::Element2D& face);
    const std::string& entityName() const { return m_entityName; }

private:
    void addVertex(morva::korpo::Id nodeId);

    const morva::korpo::Metadata& m_metadata;
    const morva::korpo::FEModel& m_fem;
    std::string m_entityName;
    unsigned int m_counter = 0;
    std::map<morva::korpo::Id, unsigned int> m_index;
};

} // namespace sofaMorva
