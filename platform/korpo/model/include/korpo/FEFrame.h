#pragma once

#include <string>

#include "korpo/IdGenerator.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {

// A local frame of the finite-element model, defined by three nodes: the origin, a node on
// the x axis and a node in the xy plane (the deck's *DEFINE_COORDINATE_NODES form). A node id
// of 0 means "not given".
class FEFrame : public IdGenerator<FEFrame>
{
public:
    FEFrame() : m_id(nextId()) {}
    FEFrame(Id id, Id origin, Id xAxis, Id xyPlane, std::string name = std::string());

    Id getId() const { return m_id; }
    void setId(Id id)
    {
        m_id = id;
        seeId(id);
    }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& n) { m_name = n; }

    Id getOriginNode() const { return m_origin; }
    Id getXAxisNode() const { return m_xAxis; }
    Id getXYPlaneNode() const { return m_xyPlane; }
    void setNodes(Id origin, Id xAxis, Id xyPlane);

    // True when all three defining nodes are given.
    bool isCompletelyDefined() const { return m_origin != 0 && m_xAxis != 0 && m_xyPlane != 0; }

    bool operator==(const FEFrame& o) const
    {
        return m_id == o.m_id && m_name == o.m_name && m_origin == o.m_origin && m_xAxis == o.m_xAxis &&
               m_xyPlane == o.m_xyPlane;
    }

private:
    Id m_id;
    std::string m_name;
    Id m_origin = 0;
    Id m_xAxis = 0;
    Id m_xyPlane = 0;
};

} // namespace korpo
} // namespace morva
