#pragma once

// Divergence of the normalised heat gradient, the middle step of a heat-method solve: for every
// triangle the unit vector along -grad(u) is dotted with its cotangent-weighted edges and the
// sums are added to the triangle's three points. Panels of W heat columns stored row by row (the
// W values of a point side by side), as the factor solves leave them.

#include <vtkType.h>

namespace morva {
namespace filters {
namespace detail {

class HeatDivergence
{
public:
    // Per-triangle data of a surface (vtkLaplacianPolyData's cell arrays).
    struct Surface
    {
        const vtkIdType* Triangles = nullptr; // 3 point ids a triangle
        vtkIdType NumberOfTriangles = 0;
        const double* EdgeNormals = nullptr;   // 9 a triangle: N x e0, N x e1, N x e2
        const double* WeightedEdges = nullptr; // 9 a triangle: c0 e0, c1 e1, c2 e2
    };

    // div += the divergence of the normalised gradient of every column of u (both n x W). A
    // triangle whose heat has no gradient, or whose sums are not numbers (a degenerate triangle),
    // adds nothing; `div` must be cleared by the caller. W is 1, 2, 4 or 8.
    template <int W>
    static void Add(const Surface& surface, const double* u, double* div);
};

extern template void HeatDivergence::Add<1>(const Surface&, const double*, double*);
extern template void HeatDivergence::Add<2>(const Surface&, const double*, double*);
extern template void HeatDivergence::Add<4>(const Surface&, const double*, double*);
extern template void HeatDivergence::Add<8>(const Surface&, const double*, double*);

} // namespace detail
} // namespace filters
} // namespace morva
