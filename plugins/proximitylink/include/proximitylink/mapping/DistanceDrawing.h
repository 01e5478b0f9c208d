#pragma once

#include "sofa/core/visual/VisualParams.h"

#include <vector>

namespace sofa {
namespace component {
namespace mapping {

/// Draws distance segments (two points each): yellow without colours; with `signColors` and two
/// colours, negative values take the second; one colour per segment; else the first colour.
/// Lines of width 1 with a zero scale, else cylinders of that radius.
inline void drawDistanceSegments(const core::visual::VisualParams* vparams,
                                 const std::vector<defaulttype::Vec3d>& points, const std::vector<double>& values,
                                 const std::vector<helper::types::RGBAColor>& colors, double scale, bool signColors)
{
    const std::size_t n = values.size();
    std::vector<helper::types::RGBAColor> segmentColors;
    if (colors.empty())
        segmentColors.assign(n, helper::types::RGBAColor::yellow());
    else if (signColors && colors.size() == 2)
        for (double v : values)
            segmentColors.push_back(v < 0 ? colors[1] : colors[0]);
    else if (colors.size() == n)
        segmentColors = colors;
    else
        segmentColors.assign(n, colors[0]);
    auto* tool = vparams->drawTool();
    if (scale == 0) {
        tool->drawLines(points, 1.f, segmentColors);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        tool->drawCylinder(points[2 * i], points[2 * i + 1], float(scale), segmentColors[i], 16);
}

/// Draws the distance of each selected pair as a segment from its query point (positions `x`)
/// against its direction, coloured as `drawDistanceSegments` says.
template <class Selected, class VecClosest, class VecCoord>
void drawDistances(const core::visual::VisualParams* vparams, const Selected& selected, const VecClosest& closests,
                   const VecCoord& x, const std::vector<helper::types::RGBAColor>& colors, double scale,
                   bool signColors)
{
    std::vector<defaulttype::Vec3d> points;
    std::vector<double> values;
    for (const auto& s : selected) {
        const auto& c = closests[s.pair];
        points.push_back(x[s.point]);
        points.push_back(x[s.point] - c.u * c.dist);
        values.push_back(c.dist);
    }
    drawDistanceSegments(vparams, points, values, colors, scale, signColors);
}

} // namespace mapping
} // namespace component
} // namespace sofa
