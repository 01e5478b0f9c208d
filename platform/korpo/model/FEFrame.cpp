/*
 * Keeps a coordinate frame as three node ids; positions come from the model, so the frame follows
 * its nodes.
 */
#include "korpo/FEFrame.h"

namespace morva {
namespace korpo {

FEFrame::FEFrame(Id id, Id origin, Id xAxis, Id xyPlane, std::string name)
    : m_id(id), m_name(std::move(name)), m_origin(origin), m_xAxis(xAxis), m_xyPlane(xyPlane)
{
    seeId(id);
}

void FEFrame::setNodes(Id origin, Id xAxis, Id xyPlane)
{
    m_origin = origin;
    m_xAxis = xAxis;
    m_xyPlane = xyPlane;
}

} // namespace korpo
} // namespace morva
