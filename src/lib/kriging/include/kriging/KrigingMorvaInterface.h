#pragma once

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <Eigen/Core>

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

class vtkIdList;
class vtkKdTreePointLocator;
class vtkPolyData;

namespace morva {

namespace korpo {
class Nodes;
}

class FieldWarp;

/// Holds one set of control points and the kriging that works on them: sets it up (Euclidean
/// kernel, or surface-distance kernel on a skin mesh after placing every control point on its
/// own vertex), solves it and applies the field to points and to body-model nodes.
///
/// Use: `setup`, then (surface kernel) `setGeoPrecision` / `setGeoType`, then `compute`, then
/// any number of `applyToPoints` / `applyToNodes`; `updateTargets` + `compute` re-solves for new
/// targets on the same control points. One thread at a time: the scratch matrices are members.
class KrigingMorvaInterface
{
public:
    using Points = std::vector<Eigen::Vector3d>;

    KrigingMorvaInterface();
    ~KrigingMorvaInterface();
    KrigingMorvaInterface(const KrigingMorvaInterface&) = delete;
    KrigingMorvaInterface& operator=(const KrigingMorvaInterface&) = delete;

    /// Surface-distance kernel on `mesh` (distance type `geoType`). Control points are moved to
    /// their own vertices and marked in the mesh's "_geodesic_chosenpoints" array. Without a
    /// mesh, or with fewer vertices than control points, falls back to the Euclidean kernel
    /// with drift. Empty source or target lists change nothing.
    void setup(const Points& source, const Points& target, const std::vector<double>& nuggets,
               vtkSmartPointer<vtkPolyData> mesh, int geoType);
    /// Euclidean kernel. An empty nugget list keeps the nuggets already held.
    void setup(const Points& source, const Points& target, const std::vector<double>& nuggets,
               bool interpolateDisplacement, bool useDrift);

    /// Assembles and solves; true when solved. Every failure is a std::runtime_error, a system
    /// that cannot be assembled (surface distances that fail) included, with its cause.
    bool compute(bool autoRemoveCtrlPtDuplication, double duplicationThreshold);
    /// New targets for the same control points, in the order given to `setup`; `compute` must follow.
    void updateTargets(const Points& targets);

    void setGeoPrecision(double precision);
    void setGeoType(unsigned int geoType);

    /// Transformed positions of `input` into `output` (resized to the input; may be the input).
    void applyToPoints(const Points& input, Points& output);
    /// Transformed positions of the nodes of `input` written into the nodes of `output`, which
    /// must hold as many nodes (it may be the same container).
    void applyToNodes(const korpo::Nodes& input, korpo::Nodes& output);

    /// Appends to `ids`, without repeats, the ids of the locator's points nearest to the
    /// quadrilateral `quad` (corners P0..P3 in order, 12 doubles), covering it from P0 with
    /// squares whose side is the distance of the n-th nearest point.
    static void collectFaceNeighbours(vtkSmartPointer<vtkKdTreePointLocator> locator, int n, const double quad[12],
                                      vtkSmartPointer<vtkIdList> ids);

    /// Drops the assembled system and its matrices; control points, nuggets and mesh stay.
    void reset();

    const FieldWarp* fieldWarp() const { return m_kriging.get(); }
    const Eigen::MatrixXd& sourceControlPoints() const { return *m_source; }
    const Eigen::MatrixXd& targetControlPoints() const { return *m_target; }
    const Eigen::ArrayXd& nuggets() const { return *m_nuggets; }
    vtkPolyData* surfaceMesh() const { return m_mesh; }
    /// Mesh vertex -> index (in the caller's list) of the control point placed on it.
    const std::map<vtkIdType, std::size_t>& vertexMap() const { return m_vertexMap; }

private:
    struct Selection;
    Selection selectGeodesicCtrlPt(const vtkSmartPointer<vtkPolyData>& mesh, const Points& source, const Points& target,
                                   const std::vector<double>& nuggets);
    void copyIn(const Points& source, const Points& target, const std::vector<double>& nuggets);
    void setTargets(const Points& targets);
    void sizeScratch(std::size_t count);
    void evaluate();

    std::shared_ptr<Eigen::MatrixXd> m_source;
    std::shared_ptr<Eigen::MatrixXd> m_target;
    std::shared_ptr<Eigen::ArrayXd> m_nuggets;
    std::shared_ptr<Eigen::MatrixXd> m_inputPoints;
    std::shared_ptr<Eigen::MatrixXd> m_outputPoints;
    std::unique_ptr<FieldWarp> m_kriging;
    vtkSmartPointer<vtkPolyData> m_mesh;
    std::map<vtkIdType, std::size_t> m_vertexMap;
};

} // namespace morva
