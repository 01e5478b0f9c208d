#pragma once

// CGAL's heat method on the same triangle mesh, kept in its own translation unit so that
// only this file pays for CGAL's headers.

#include <array>
#include <vector>

struct CgalHeatResult
{
    double Precompute = 0.0;                    // s, construction (factorisations)
    double PerSource = 0.0;                     // s, mean over the sources, one at a time
    std::vector<std::vector<double>> Distances; // one vector a source, indexed by vertex
};

CgalHeatResult RunCgalHeat(const std::vector<std::array<double, 3>>& points,
                           const std::vector<std::array<int, 3>>& triangles, const std::vector<int>& sources);
