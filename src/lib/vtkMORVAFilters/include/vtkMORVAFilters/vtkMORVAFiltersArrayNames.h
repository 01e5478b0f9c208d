#pragma once

// Names of the data arrays that the surface filters attach to, or read from, a surface.
// Every library that exchanges these arrays uses these constants.
namespace morva {
namespace filters {

// Cell data of vtkLaplacianPolyData (one tuple a triangle).
inline constexpr const char* CotWeightsArrayName = "lplPolyData_CotWeights";
inline constexpr const char* EdgeNormalsArrayName = "lplPolyData_EdgeNormals";
inline constexpr const char* WeightedEdgesArrayName = "lplPolyData_WeightedEdges";
// Point data of vtkLaplacianPolyData.
inline constexpr const char* PointAreasArrayName = "lplPolyData_PointAreas";
inline constexpr const char* BoundaryPointsArrayName = "lplPolyData_BoundaryPoints";
// Point data added by vtkSurfaceDistance in its source-map mode.
inline constexpr const char* HeatDistanceMapArrayName = "heatDistanceMap";
// Point-data bit array on the input of vtkSurfaceDistance marking the chosen vertices.
inline constexpr const char* ChosenPointsArrayName = "_geodesic_chosenpoints";

} // namespace filters
} // namespace morva
