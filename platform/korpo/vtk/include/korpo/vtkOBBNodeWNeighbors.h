#pragma once

#include <array>
#include <memory>
#include <vector>

namespace morva {
namespace korpo {

// An oriented box: Corner + s*Axes[0] + t*Axes[1] + u*Axes[2] for s, t, u in [0, 1], with an
// identifier its user may set and, per face, the leaf boxes that touch it. Faces come in
// opposite pairs: 0 far side of axis 0, 1 near side, 2 and 3 for axis 1, 4 and 5 for axis 2.
class vtkOBBNodeWNeighbors
{
public:
    double Corner[3] = {0, 0, 0};
    double Axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    long long Identifier = -1;
    std::array<std::vector<std::shared_ptr<vtkOBBNodeWNeighbors>>, 6> Neighbors;

    // The four corners of a face, in the order the face collection of the kriging uses them.
    void GetFaceCorners(int face, double corners[4][3]) const;
    // True when the point lies in the box (borders included, up to a relative tolerance).
    bool Contains(const double p[3]) const;
};

} // namespace korpo
} // namespace morva
