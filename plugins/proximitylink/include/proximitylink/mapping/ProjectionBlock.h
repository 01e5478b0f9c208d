#pragma once

#include "sofa/core/visual/VisualParams.h"
#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/types/RGBAColor.h"

#include <array>
#include <iterator>
#include <limits>
#include <vector>

namespace sofa {
namespace component {
namespace mapping {

typedef std::array<std::array<double, 3>, 3> Block3;

/// The part of a query point's motion that its projection does not follow: the projection moves
/// by (I - M) dx with the query point and by weight * M dP with each mesh vertex. Faces let it
/// slide in their plane, edges along them; with `handleBorder`, a vertex holds it and an edge
/// record uses the edge's own direction from `mesh`.
template <class Closest, class VecCoord>
Block3 projectionBlock(const Closest& c, bool handleBorder, const VecCoord& mesh)
{
    auto outer = [](const defaulttype::Vec3d& a, double sign, bool identity) {
        Block3 m;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                m[r][k] = (identity && r == k ? 1.0 : 0.0) + sign * a[r] * a[k];
        return m;
    };
    if (handleBorder) {
        if (c.indexWeights.size() == 1)
            return outer(defaulttype::Vec3d(), 0, true);
        if (c.indexWeights.size() == 2) {
            defaulttype::Vec3d e = mesh[c.indexWeights.begin()->first] - mesh[std::next(c.indexWeights.begin())->first];
            const double len = e.norm();
            if (len > std::numeric_limits<double>::epsilon())
                e /= len;
            return outer(e, -1, true);
        }
        return outer(c.n, 1, false);
    }
    return c.isPlane ? outer(c.n, 1, false) : outer(c.n, -1, true);
}

/// A projection mapping's output for a closest pair: the query point moved by `dist` against `u`.
struct ProjectionOutput
{
    template <class OutCoord, class Closest, class InCoord>
    void operator()(OutCoord& out, const Closest& c, const InCoord& x) const
    {
        out = x - c.u * c.dist;
    }
};

/// Its Jacobian rows: I - M at the query point, M at each mesh vertex of the record (times the
/// vertex's weight), with M the record's `projectionBlock`.
template <class Rows, class VecCoord>
struct ProjectionRows
{
    bool handleBorder;
    const VecCoord& mesh;

    template <class Closest>
    Rows operator()(const Closest& c) const
    {
        const Block3 M = projectionBlock(c, handleBorder, mesh);
        Rows rows;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                rows.point[r][k] = (r == k ? 1.0 : 0.0) - M[r][k];
                rows.vertex[r][k] = M[r][k];
            }
        return rows;
    }
};

/// Draws a sphere of radius `scale` at each projected point.
template <class VecCoord>
void drawPointSpheres(const core::visual::VisualParams* vparams, const VecCoord& points, double scale,
                      const helper::types::RGBAColor& color)
{
    std::vector<defaulttype::Vec3d> centers(points.begin(), points.end());
    vparams->drawTool()->drawSpheres(centers, float(scale), color);
}

} // namespace mapping
} // namespace component
} // namespace sofa
