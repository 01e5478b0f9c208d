#pragma once

#include "sofa/defaulttype/Vec.h"
#include "sofa/helper/types/RGBAColor.h"

#include <string>
#include <vector>

namespace sofa {
namespace core {
namespace visual {

/// Which kinds of objects draw themselves.
class DisplayFlags
{
public:
    bool getShowMappings() const { return m_mappings; }
    bool getShowMechanicalMappings() const { return m_mechanicalMappings; }
    bool getShowForceFields() const { return m_forceFields; }
    bool getShowBehaviorModels() const { return m_behaviorModels; }
    void setShowMappings(bool b) { m_mappings = b; }
    void setShowMechanicalMappings(bool b) { m_mechanicalMappings = b; }
    void setShowForceFields(bool b) { m_forceFields = b; }
    void setShowBehaviorModels(bool b) { m_behaviorModels = b; }

private:
    bool m_mappings = false;
    bool m_mechanicalMappings = false;
    bool m_forceFields = false;
    bool m_behaviorModels = false;
};

/// Drawing primitives. The stand-in has no renderer: the default tool records what is drawn.
class DrawTool
{
public:
    typedef defaulttype::Vec3d Vector3;
    typedef helper::types::RGBAColor RGBAColor;

    /// One recorded drawing call.
    struct Call
    {
        std::string kind; ///< "lines", "points", "cylinder", "spheres", "arrow"
        std::vector<Vector3> points;
        std::vector<RGBAColor> colors;
        float size = 0; ///< line width, point size or radius
        int subdivisions = 0;
    };

    virtual ~DrawTool() = default;
    virtual void drawLines(const std::vector<Vector3>& points, float width, const RGBAColor& color);
    virtual void drawLines(const std::vector<Vector3>& points, float width, const std::vector<RGBAColor>& colors);
    virtual void drawPoints(const std::vector<Vector3>& points, float size, const RGBAColor& color);
    virtual void drawSpheres(const std::vector<Vector3>& centers, float radius, const RGBAColor& color);
    virtual void drawCylinder(const Vector3& p1, const Vector3& p2, float radius, const RGBAColor& color,
                              int subdivisions = 16);
    virtual void drawArrow(const Vector3& p1, const Vector3& p2, float radius, const RGBAColor& color,
                           int subdivisions = 16);

    const std::vector<Call>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    std::vector<Call> m_calls;
};

/// What a draw pass passes to the objects: display flags and the drawing tool.
class VisualParams
{
public:
    static VisualParams* defaultInstance();
    DisplayFlags& displayFlags() { return m_flags; }
    const DisplayFlags& displayFlags() const { return m_flags; }
    DrawTool* drawTool() const { return m_tool; }
    void setDrawTool(DrawTool* t) { m_tool = t ? t : &m_defaultTool; }

private:
    DisplayFlags m_flags;
    DrawTool m_defaultTool;
    DrawTool* m_tool = &m_defaultTool;
};

} // namespace visual
} // namespace core
} // namespace sofa
