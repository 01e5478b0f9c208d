/*
 * Records drawing requests as entries in a call list instead of rendering them. Each entry holds a
 * kind, the points, the colours, one size and a subdivision count, so the meaning of the size
 * depends on the kind: line width, point size or radius. A single colour becomes a one-element
 * list, and shapes without subdivisions store 0.
 */
#include "sofa/core/visual/VisualParams.h"

namespace sofa {
namespace core {
namespace visual {

void DrawTool::drawLines(const std::vector<Vector3>& points, float width, const RGBAColor& color)
{
    m_calls.push_back({"lines", points, {color}, width, 0});
}

void DrawTool::drawLines(const std::vector<Vector3>& points, float width, const std::vector<RGBAColor>& colors)
{
    m_calls.push_back({"lines", points, colors, width, 0});
}

void DrawTool::drawPoints(const std::vector<Vector3>& points, float size, const RGBAColor& color)
{
    m_calls.push_back({"points", points, {color}, size, 0});
}

void DrawTool::drawSpheres(const std::vector<Vector3>& centers, float radius, const RGBAColor& color)
{
    m_calls.push_back({"spheres", centers, {color}, radius, 0});
}

void DrawTool::drawCylinder(const Vector3& p1, const Vector3& p2, float radius, const RGBAColor& color,
                            int subdivisions)
{
    m_calls.push_back({"cylinder", {p1, p2}, {color}, radius, subdivisions});
}

void DrawTool::drawArrow(const Vector3& p1, const Vector3& p2, float radius, const RGBAColor& color, int subdivisions)
{
    m_calls.push_back({"arrow", {p1, p2}, {color}, radius, subdivisions});
}

VisualParams* VisualParams::defaultInstance()
{
    // Created on first use and shared by all callers, who must not delete it.
    static VisualParams p;
    return &p;
}

} // namespace visual
} // namespace core
} // namespace sofa
