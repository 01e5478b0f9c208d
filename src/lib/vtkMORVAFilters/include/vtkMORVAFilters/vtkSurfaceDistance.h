#pragma once

#include "vtkMORVAFilters/vtkMORVAFiltersArrayNames.h"

#include <vtkPolyDataAlgorithm.h>
#include <vtkSmartPointer.h>

#include <Eigen/Core>

#include <memory>
#include <string>
#include <vector>

class vtkIdList;
class vtkLaplacianPolyData;

/**
 * Distances measured on a triangle surface: spectral distances (an embedding by the
 * smallest eigenpairs of the cotangent Laplacian) or approximate geodesic distances by the
 * heat method.
 *
 * The output is the triangulated input carrying the Laplacian's arrays (and
 * "heatDistanceMap" in the source-map mode); the distance matrix is handed out by
 * GetDistanceMatrix. The costly precomputation (eigenpairs, or the sparse factorisations
 * of the heat method) is cached per surface geometry and the settings it depends on, so
 * changing the sources, the compute mode or a setting of the other method costs nothing.
 * Keeping it across a new Sources list is safe: the precomputation reads only the surface
 * and the settings of its own method, never the sources, which enter the per-query step
 * that every Update runs afresh; and it is deterministic (fixed starting vector, fixed
 * orderings), so redoing it would give the same factors and the same distances bit for bit.
 *
 * A failed run (RequestData returns 0, so Update reports the failure through VTK) leaves
 * an empty 0 x 0 distance matrix and a message in GetLastError; a successful one clears
 * the message. Errors other than the missing-input case are also reported through VTK's
 * error macro.
 */
class vtkSurfaceDistance : public vtkPolyDataAlgorithm
{
public:
    static vtkSurfaceDistance* New();
    vtkTypeMacro(vtkSurfaceDistance, vtkPolyDataAlgorithm);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    enum DistanceTypes {
        SPECTRAL = 1,       ///< eigenvectors scaled by 1 / lambda
        SPECTRAL_BLEND = 2, ///< 1 / sqrt(lambda) for short distances, 1 / lambda for long ones
        HEAT = 3,           ///< heat method; any other value: eigenvectors scaled by 1 / sqrt(lambda)
    };
    enum ComputeModes {
        ALL_PAIRS = 0,       ///< n x n matrix over all surface points
        SOURCE_MAP = 1,      ///< "heatDistanceMap" point array: distance to the nearest source
        CHOSEN_PAIRS = 2,    ///< |C| x |C| among the points marked in "_geodesic_chosenpoints"
        POINTS_TO_CHOSEN = 3 ///< n x |C| from every point to the marked points
    };

    /// Heat-method time step; 0 or less asks for the squared mean edge length. Going back to
    /// 0 or less after a positive step keeps that step until the input is modified or replaced.
    virtual void SetTimeStep(double step);
    virtual double GetTimeStep() { return this->TimeStep; }
    /// Heat-method boundary condition: 0 Neumann, 1 Dirichlet, in between a blend.
    virtual void SetBoundaryConditionBlend(double blend);
    virtual double GetBoundaryConditionBlend() { return this->BoundaryConditionBlend; }
    /// Source ids of the source-map mode. Not owned: the caller keeps the list alive.
    virtual void SetSources(vtkIdList* sources);
    virtual vtkIdList* GetSources() { return this->Sources; }
    virtual int GetComputeMode() { return this->ComputeMode; }
    virtual void SetDistanceType(int type);
    virtual int GetDistanceType() { return this->DistanceType; }
    virtual double GetPrecision() { return this->Precision; }

    void SetComputeMode(int mode);
    /// Spectral budget: max(min(n, 10), trunc(Precision / n)) eigenpairs for n points, the
    /// constant mode included. A surface of several separate pieces gets that many for every
    /// piece (fewer for a piece of fewer points), each piece solved on its own: its distances
    /// are those of the piece alone. Between two pieces the distance is that of the joint
    /// embedding, sqrt(|e_i|^2 + |e_j|^2): positive and finite but not a path length, since no
    /// path joins them. A point of no triangle sits at the embedding's origin.
    void SetPrecision(double precision);
    /// The matrix of the last run; a later run replaces the pointer, never the content.
    std::shared_ptr<Eigen::MatrixXd> GetDistanceMatrix() const { return this->DistanceMatrix; }

    /// Empty after a successful run; the reason of the last failure otherwise.
    const std::string& GetLastError() const { return this->LastError; }
    /// The time step the heat method used last (-1 before any heat run).
    double GetEffectiveTimeStep() const { return this->EffectiveTimeStep; }
    /// How many precomputations (eigen-decompositions or heat factorisations) ran so far.
    int GetNumberOfPrecomputations() const { return this->NumberOfPrecomputations; }
    /// The eigenvalues of the Laplacian kept by the last spectral precomputation, decreasing
    /// (empty before one, or after it failed).
    const Eigen::VectorXd& GetSpectralEigenValues() const;
    /// The triangulated copy of the input with its cotangent data.
    vtkLaplacianPolyData* GetLaplacianPolyData() const;

    /// Opaque cached state (sparse systems, factorisations, eigenpairs).
    struct Internals;

protected:
    vtkSurfaceDistance();
    ~vtkSurfaceDistance() override;

    int RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                    vtkInformationVector* outputVector) override;

private:
    vtkSurfaceDistance(const vtkSurfaceDistance&) = delete;
    void operator=(const vtkSurfaceDistance&) = delete;

    bool Fail(const std::string& message, bool report = true);
    bool CollectChosenPoints(vtkPolyData* input, bool& present, std::vector<vtkIdType>& chosen);
    bool AllocateDistances(Eigen::Index rows, Eigen::Index cols);
    void SettleTimeStep();

    bool EnsureSpectral();
    bool PrecomputeSpectral();
    bool ComputeSpectralDistances(const std::vector<vtkIdType>& sources, Eigen::MatrixXd& d);
    void SpectralPass(const std::vector<vtkIdType>& sources, bool inverse, Eigen::MatrixXd& d);

    bool EnsureHeat();
    bool PrecomputeHeat();
    bool ComputeHeatDistances(const std::vector<vtkIdType>& sources, Eigen::MatrixXd& d);
    bool ComputeHeatMap(const std::vector<vtkIdType>& sources, double* map);

    int ComputeMode = ALL_PAIRS;
    int DistanceType = SPECTRAL;
    vtkIdList* Sources = nullptr;
    vtkSmartPointer<vtkLaplacianPolyData> Laplacian;
    std::shared_ptr<Eigen::MatrixXd> DistanceMatrix;
    double TimeStep = -1.0;
    double EffectiveTimeStep = -1.0;
    double BoundaryConditionBlend = 0.0;
    double Precision = 100.0;
    std::string LastError;
    int NumberOfPrecomputations = 0;
    std::unique_ptr<Internals> Internal;
};
