#pragma once

#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/vector.h"

#include <string>

namespace sofa {
namespace helper {
namespace io {

/// A polygon mesh as mesh readers fill it. A facet holds three index lists: its vertex indices,
/// its normal indices and its texture-coordinate indices.
class Mesh
{
public:
    typedef helper::vector<helper::vector<int>> Facet;

    virtual ~Mesh() = default;

    helper::vector<defaulttype::Vec3d>& getVertices() { return vertices; }
    const helper::vector<defaulttype::Vec3d>& getVertices() const { return vertices; }
    helper::vector<defaulttype::Vec3d>& getNormals() { return normals; }
    const helper::vector<defaulttype::Vec3d>& getNormals() const { return normals; }
    helper::vector<defaulttype::Vec3d>& getTexCoords() { return texCoords; }
    const helper::vector<defaulttype::Vec3d>& getTexCoords() const { return texCoords; }
    helper::vector<Facet>& getFacets() { return facets; }
    const helper::vector<Facet>& getFacets() const { return facets; }

protected:
    helper::vector<defaulttype::Vec3d> vertices;
    helper::vector<defaulttype::Vec3d> normals;
    helper::vector<defaulttype::Vec3d> texCoords;
    helper::vector<Facet> facets;
};

} // namespace io
} // namespace helper
} // namespace sofa
