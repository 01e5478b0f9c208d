/*
 * Holds the mesh fields that loaders fill and runs the loading sequence. init() checks the file,
 * calls load(), and only if both succeed applies scale, rotation and translation to the positions.
 */
#include "sofa/core/loader/MeshLoader.h"
#include "sofa/helper/Quater.h"
#include "sofa/helper/accessor.h"
#include "sofa/helper/logging/Messaging.h"

#include <cmath>
#include <filesystem>

namespace sofa {
namespace core {
namespace loader {

using defaulttype::Vec3d;

MeshLoader::MeshLoader()
    : d_filename(initData(&d_filename, "filename", "Filename of the object")),
      d_positions(initData(&d_positions, "position", "Vertices of the mesh loaded")),
      d_edges(initData(&d_edges, "edges", "Edges of the mesh loaded")),
      d_triangles(initData(&d_triangles, "triangles", "Triangles of the mesh loaded")),
      d_quads(initData(&d_quads, "quads", "Quads of the mesh loaded")),
      d_tetrahedra(initData(&d_tetrahedra, "tetrahedra", "Tetrahedra of the mesh loaded")),
      d_hexahedra(initData(&d_hexahedra, "hexahedra", "Hexahedra of the mesh loaded")),
      d_pentahedra(initData(&d_pentahedra, "pentahedra", "Pentahedra of the mesh loaded")),
      d_pyramids(initData(&d_pyramids, "pyramids", "Pyramids of the mesh loaded")),
      d_translation(initData(&d_translation, Vec3d(0, 0, 0), "translation", "Translation of the DOFs")),
      d_rotation(initData(&d_rotation, Vec3d(0, 0, 0), "rotation", "Rotation of the DOFs")),
      d_scale(initData(&d_scale, Vec3d(1, 1, 1), "scale3d", "Scale of the DOFs in 3 dimensions"))
{
}

bool MeshLoader::canLoad()
{
    const std::string& f = d_filename.getValue();
    std::error_code ec;
    // The error code overload reports file system errors through ec instead of throwing, so they
    // end as a missing file.
    if (f.empty() || !std::filesystem::is_regular_file(f, ec)) {
        msg_error(this) << "File not found: '" << f << "'";
        return false;
    }
    return true;
}

void MeshLoader::init()
{
    Inherit1::init();
    if (canLoad() && load())
        applyTransformation();
}

// Works in place on the positions, so a second call would transform them again.
void MeshLoader::applyTransformation()
{
    const Vec3d s = d_scale.getValue(), r = d_rotation.getValue(), t = d_translation.getValue();
    // Skips write access to the positions when there is nothing to change.
    if (s == Vec3d(1, 1, 1) && r == Vec3d(0, 0, 0) && t == Vec3d(0, 0, 0))
        return;
    const double k = M_PI / 180;
    // Angles are in degrees. The rightmost factor acts first: x, then y, then z.
    const auto q = defaulttype::Quatd::axisToQuat(Vec3d(0, 0, 1), r[2] * k) *
                   defaulttype::Quatd::axisToQuat(Vec3d(0, 1, 0), r[1] * k) *
                   defaulttype::Quatd::axisToQuat(Vec3d(1, 0, 0), r[0] * k);
    helper::WriteAccessor<Data<helper::vector<Vec3d>>> positions(d_positions);
    // Order matters: with scale 2, 90 degrees about z and translation (0,0,5), the point (1,0,0)
    // becomes (2,0,0), then (0,2,0), then (0,2,5).
    for (Vec3d& p : positions.wref())
        p = q.rotate(p.linearProduct(s)) + t;
}

} // namespace loader
} // namespace core
} // namespace sofa
