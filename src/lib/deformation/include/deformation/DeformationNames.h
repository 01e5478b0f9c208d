#pragma once

#include "vtkMORVAFilters/vtkMORVAFiltersArrayNames.h"

#include <string>

// Names shared by the deformation code and its callers: the kriging module and its settings (as the
// module parameters spell them), and the data arrays that the surface filters attach to their
// outputs.
namespace morva {

inline const std::string Kriging = "Kriging";
inline const std::string geoPrecision = "geoPrecision";
inline const std::string geoType = "geoType";
inline const std::string interpolateDisplacement = "interpolateDisplacement";
inline const std::string defaultNugget = "defaultNugget";
inline const std::string splitBoxOverlap = "splitBoxOverlap";
inline const std::string splitThresholdCP = "splitThresholdCP";
inline const std::string useDrift = "useDrift";

inline const std::string heatDistanceMap = filters::HeatDistanceMapArrayName;
inline const std::string lplPolyData_BoundaryPoints = filters::BoundaryPointsArrayName;
inline const std::string lplPolyData_CotWeights = filters::CotWeightsArrayName;
inline const std::string lplPolyData_EdgeNormals = filters::EdgeNormalsArrayName;
inline const std::string lplPolyData_PointAreas = filters::PointAreasArrayName;
inline const std::string lplPolyData_WeightedEdges = filters::WeightedEdgesArrayName;

} // namespace morva
