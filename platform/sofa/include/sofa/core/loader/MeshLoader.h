#pragma once

#include "sofa/core/objectmodel/BaseObject.h"
#include "sofa/core/topology/Topology.h"
#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/vector.h"

namespace sofa {
namespace core {
namespace loader {

/// Base of the components that load a mesh into a scene: positions and element lists as
/// outputs. `init` calls `canLoad` and, when it is true, `load`; the positions are then scaled by
/// "scale3d", rotated by "rotation" (Euler angles in degrees about x, then y, then z) and moved by
/// "translation".
class MeshLoader : public objectmodel::BaseObject
{
    SOFA_ABSTRACT_CLASS(MeshLoader, objectmodel::BaseObject)
public:
    typedef topology::Topology Topology;

    MeshLoader();

    void init() override;
    /// Whether `load` can run: by default, whether "filename" names an existing file.
    virtual bool canLoad();
    /// Fills the outputs; true on success.
    virtual bool load() = 0;
    /// Applies scale, rotation and translation to the positions.
    void applyTransformation();

    Data<std::string> d_filename;
    Data<helper::vector<defaulttype::Vec3d>> d_positions;
    Data<Topology::SeqEdges> d_edges;
    Data<Topology::SeqTriangles> d_triangles;
    Data<Topology::SeqQuads> d_quads;
    Data<Topology::SeqTetrahedra> d_tetrahedra;
    Data<Topology::SeqHexahedra> d_hexahedra;
    Data<Topology::SeqPentahedra> d_pentahedra;
    Data<Topology::SeqPyramids> d_pyramids;
    Data<defaulttype::Vec3d> d_translation;
    Data<defaulttype::Vec3d> d_rotation;
    Data<defaulttype::Vec3d> d_scale;
};

} // namespace loader
} // namespace core
} // namespace sofa
