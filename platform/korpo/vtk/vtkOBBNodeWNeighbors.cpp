/*
 * Geometry of an oriented box kept as a corner and three edge vectors, with points expressed as
 * fractions of those edges. Faces come in pairs per axis: index 2*axis is the face at fraction 1,
 * 2*axis + 1 the one at 0.
 */
#include "korpo/vtkOBBNodeWNeighbors.h"

#include <Eigen/Dense>

namespace morva {
namespace korpo {

void vtkOBBNodeWNeighbors::GetFaceCorners(int face, double corners[4][3]) const
{
    // (s, t, u) of each corner: C + s*a0 + t*a1 + u*a2
    static const int table[6][4][3] = {
        {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}},
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}},
    };
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            corners[c][k] = Corner[k] + table[face][c][0] * Axes[0][k] + table[face][c][1] * Axes[1][k] +
                            table[face][c][2] * Axes[2][k];
}

bool vtkOBBNodeWNeighbors::Contains(const double p[3]) const
{
    Eigen::Matrix3d m;
    for (int a = 0; a < 3; ++a)
        m.col(a) = Eigen::Vector3d(Axes[a][0], Axes[a][1], Axes[a][2]);
    const Eigen::Vector3d d(p[0] - Corner[0], p[1] - Corner[1], p[2] - Corner[2]);
    // QR with column pivoting also solves for a flat box, whose matrix has no inverse.
    const Eigen::Vector3d stu = m.colPivHouseholderQr().solve(d);
    const double eps = 1e-9;
    for (int a = 0; a < 3; ++a) {
        // a flat axis (zero length) holds only the points of its plane
        if (m.col(a).squaredNorm() == 0)
            continue;
        if (stu[a] < -eps || stu[a] > 1 + eps)
            return false;
    }
    // On a flat box a point off its plane leaves a remainder: height 0.2 above it gives 0.2, far
    // over the tolerance.
    return (m * stu - d).norm() <= 1e-9 * (1 + d.norm());
}

} // namespace korpo
} // namespace morva
