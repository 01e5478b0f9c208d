#pragma once

#include "vtkMORVAFilters/vtkMORVAFiltersArrayNames.h"

#include <vtkPolyData.h>

#include <Eigen/SparseCore>

#include <vector>

/**
 * A triangulated copy of a surface with the discrete differential geometry that surface
 * distances need: per-triangle cotangent weights, edge normals and weighted edges (cell
 * data), per-point lumped areas and boundary flags (point data), the cotangent weight of
 * every edge and the sparse cotangent Laplacian.
 *
 * It is a data object, not a pipeline algorithm: its owner hands it a surface with
 * SetSurface and asks for the Laplacian. Everything is cached: an unchanged input (same
 * object, same modification time) is not copied again, and the Laplacian is rebuilt only
 * when the surface or the requested storage form changed.
 *
 * Triangles of (numerically) zero area get zero cotangent weights: their cotangents are
 * unbounded and would poison the Laplacian, while their contribution to every integral is
 * nil.
 */
class vtkLaplacianPolyData : public vtkPolyData
{
public:
    static vtkLaplacianPolyData* New();
    vtkTypeMacro(vtkLaplacianPolyData, vtkPolyData);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

    /**
   * Cotangent weight of every edge, stored point by point with the neighbours' ids in
   * ascending order (compressed rows). A neighbour of a point shares at least one triangle
   * with it; w(i, j) sums the cotangent weights of the corners opposite the edge (i, j).
   */
    struct NeighbourWeights
    {
        std::vector<vtkIdType> Offsets; // n + 1 entries; row i is [Offsets[i], Offsets[i + 1])
        std::vector<vtkIdType> Ids;
        std::vector<double> Weights;

        vtkIdType GetNumberOfPoints() const { return Offsets.empty() ? 0 : static_cast<vtkIdType>(Offsets.size()) - 1; }
        vtkIdType GetNumberOfNeighbours(vtkIdType i) const { return Offsets[i + 1] - Offsets[i]; }
        /// w(i, j), 0 when j is not a neighbour of i.
        double GetWeight(vtkIdType i, vtkIdType j) const;
    };

    /**
   * Makes this object a triangulated copy of `input` (a vtkPolyData): its points and its
   * polygons and strips as triangles; vertices, lines and attribute data are not copied.
   * Does nothing when `input` is the previous input and was not modified since.
   */
    void SetSurface(vtkDataObject* input);

    /**
   * The cotangent Laplacian, n x n for the n points: L(i, j) = -w(i, j) for neighbours,
   * L(i, i) = 1e-10 + sum_j w(i, j) (the shift makes it factorisable). With `full` false
   * only the lower triangle and the diagonal are stored. Rebuilt when stale; the pointer is
   * this object's own member and stays valid across rebuilds.
   */
    SparseMatrix* GetLaplacian(bool full);

    /// Recomputes the cotangent data and the Laplacian in the requested storage form.
    void ComputeLaplacian(bool full);

    /// Computes the five arrays and the neighbour weights from the current triangles.
    void ComputeCotangentData();

    /// Meaningful after ComputeCotangentData (or ComputeLaplacian).
    const NeighbourWeights* GetNeighbourWeights() const { return &this->Weights; }

    /// Mean edge length over the triangles (interior edges counted once per triangle); 0
    /// for a surface without triangles.
    double GetMeanEdgeLength();

    /// Point ids of the triangles, three a triangle in cell order (contiguous, for loops
    /// that must not go through the cell array).
    const std::vector<vtkIdType>& GetTriangleIds() const { return this->TriangleIds; }
    vtkIdType GetNumberOfTriangles() const { return static_cast<vtkIdType>(this->TriangleIds.size() / 3); }

    /// Modification time of the last copy whose points or triangles differed from the
    /// previous copy. Unlike GetMTime, it stays when the input was only marked modified (new
    /// point data, say) or when arrays are recomputed, so caches of geometric work key on it.
    vtkMTimeType GetSurfaceTime() const { return this->SurfaceTime; }

protected:
    vtkLaplacianPolyData();
    ~vtkLaplacianPolyData() override;

private:
    vtkLaplacianPolyData(const vtkLaplacianPolyData&) = delete;
    void operator=(const vtkLaplacianPolyData&) = delete;

    void CollectTriangleIds();

    vtkDataObject* CachedInput = nullptr; // compared only, never dereferenced
    vtkMTimeType CachedInputTime = 0;
    vtkMTimeType SurfaceTime = 0;
    std::vector<vtkIdType> TriangleIds;
    SparseMatrix Laplacian;
    bool LaplacianValid = false;
    bool LaplacianFull = false;
    NeighbourWeights Weights;
};
