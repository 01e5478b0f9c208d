/*
 * Builds closest-point records for the engine tests from short literals, either one record in
 * detail or a list that varies only in distance.
 */
#pragma once

#include "proximitylink/ClosestStruct.h"

#include <initializer_list>
#include <utility>

namespace proximitytest {

using sofa::component::ClosestStruct;
using sofa::component::VecClosestStruct;
using sofa::defaulttype::Vec3d;

/// A record with a distance, a direction and (vertex, weight) entries.
inline ClosestStruct rec(double dist, Vec3d u = Vec3d(0, 0, 1),
                         std::initializer_list<std::pair<unsigned, double>> weights = {})
{
    ClosestStruct c;
    c.dist = dist;
    c.u = u;
    c.n = u;
    c.indexWeights.insert(weights.begin(), weights.end());
    // True for exactly three entries; a record made without weights stays false.
    c.isPlane = weights.size() == 3;
    return c;
}

inline VecClosestStruct withDistances(std::initializer_list<double> dists)
{
    VecClosestStruct v;
    for (double d : dists)
        v.push_back(rec(d));
    return v;
}

} // namespace proximitytest
