#pragma once

#include "kriging/KrigingKernel.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

class vtkPolyData;
class vtkSurfaceDistance;

namespace morva {

/// The surface-distance kernel: phi(a, b) is the distance along a triangle surface between two
/// of its vertices, computed by a vtkSurfaceDistance filter. The control points are the
/// vertices marked in the mesh's "_geodesic_chosenpoints" array (all vertices without it), in
/// ascending order; the field is known only at the mesh's vertices.
///
/// The distances from every vertex to the carrying vertices are computed once per mesh
/// geometry, distance type and precision; the system is read out of them (the rows of the
/// carrying vertices), so the field reproduces the targets at the control points even where
/// the surface distances are not symmetric. No drift.
class SurfaceDistanceKernel final : public KrigingKernel
{
public:
    SurfaceDistanceKernel(vtkSmartPointer<vtkPolyData> mesh, unsigned int geoType);
    ~SurfaceDistanceKernel() override;

    bool assemble(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets, Eigen::Index driftTerms) override;
    bool removeControlPoints(const std::vector<Eigen::Index>& kept, const std::vector<Eigen::Index>& removed,
                             const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                             Eigen::Index driftTerms) override;
    Eigen::MatrixXd& system() override { return *m_system; }
    void prepare(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights, bool drift) override;
    /// The points must be the mesh's vertices from pointsFirst to the end, and the result rows
    /// from resultFirst to the end as many; the count is not used. Always adds the points.
    bool evaluate(const Eigen::MatrixXd& points, Eigen::Index pointsFirst, Eigen::MatrixXd& result,
                  Eigen::Index resultFirst, Eigen::Index count, bool addPoint, const Eigen::MatrixXd& weights) override;
    void release() override;

    /// Another mesh object: the distances are computed afresh.
    void useMesh(const vtkSmartPointer<vtkPolyData>& mesh);
    /// A real change makes the distances be computed afresh at their next use.
    void setGeoPrecision(double precision);
    void setGeoType(unsigned int geoType);

    vtkSurfaceDistance* filter() const;
    vtkPolyData* mesh() const { return m_mesh; }
    const MatrixPtr& systemMatrix() const { return m_system; }
    const MatrixPtr& evaluationDistances() const { return m_evaluationDistances; }

private:
    bool updateEvaluationDistances();
    void forgetDistances();

    vtkSmartPointer<vtkSurfaceDistance> m_filter;
    vtkSmartPointer<vtkPolyData> m_mesh;
    MatrixPtr m_system;
    MatrixPtr m_evaluationDistances;
    vtkMTimeType m_systemDistanceTime = 0;
    vtkMTimeType m_evaluationDistanceTime = 0;
};

} // namespace morva
