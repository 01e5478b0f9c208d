#pragma once

namespace sofa {
namespace component {
namespace mapping {

/// A distance mapping's output for a closest pair: the record's signed distance.
struct DistanceOutput
{
    template <class OutCoord, class Closest, class InCoord>
    void operator()(OutCoord& out, const Closest& c, const InCoord&) const
    {
        out[0] = c.dist;
    }
};

/// Its Jacobian row: the direction `u` at the query point, -u at each mesh vertex of the record
/// (times the vertex's weight).
template <class Rows>
struct DistanceRows
{
    template <class Closest>
    Rows operator()(const Closest& c) const
    {
        Rows rows;
        for (int k = 0; k < 3; ++k) {
            rows.point[0][k] = c.u[k];
            rows.vertex[0][k] = -c.u[k];
        }
        return rows;
    }
};

} // namespace mapping
} // namespace component
} // namespace sofa
