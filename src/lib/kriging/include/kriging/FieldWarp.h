#pragma once

#include "kriging/KrigingKernel.h"

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <Eigen/Core>

#include <cstddef>
#include <memory>
#include <set>
#include <string>

class vtkPolyData;
class vtkSurfaceDistance;

namespace morva {

class SurfaceDistanceKernel;

/// Dual kriging of a displacement (or position) field from control points.
///
/// Given N source control points s_i and their targets t_i (one point a row, D columns), the
/// field f(p) = sum_j phi(p, s_j) W_j (+ W_N + sum_d p_d W_(N+d) with the drift) carries every
/// source onto its target; phi is the Euclidean distance, or the distance along a triangle
/// surface for the surface kernel. A nugget per control point relaxes the interpolation there.
///
/// Lifecycle: `state()` is 2 (not assembled) after construction and after any failed set-up,
/// 0 after a successful `setCtrlPt`, 1 after `solve`; `transform` needs 1.
///
/// The source, target and nugget objects are shared with the creator; a removal of identical
/// control points gives this object compacted copies of its own. Coordinates and nuggets must be
/// finite (and coordinates small enough for their distances to be): others are refused when set.
///
/// The kernel (EuclideanDistanceKernel or SurfaceDistanceKernel) builds the system and evaluates the field;
/// this class does what is common: right-hand side, duplicates, drift, solve.
class FieldWarp
{
public:
    using MatrixPtr = std::shared_ptr<Eigen::MatrixXd>;
    using ArrayPtr = std::shared_ptr<Eigen::ArrayXd>;

    enum State { Assembled = 0, Solved = 1, NotAssembled = 2 };
    enum KernelType { EuclideanKernel = 0, SurfaceKernel = 1 };

    /// Surface-distance kernel over the vertices of `mesh`, with the filter's distance type.
    /// Always interpolates displacements, never uses a drift.
    FieldWarp(MatrixPtr source, MatrixPtr target, ArrayPtr nuggets, vtkSmartPointer<vtkPolyData> mesh,
              unsigned int geoType);
    /// Euclidean kernel. A drift excludes displacement interpolation: with `useDrift` the field
    /// interpolates positions.
    FieldWarp(MatrixPtr source, MatrixPtr target, ArrayPtr nuggets, bool interpolateDisplacement, bool useDrift);
    ~FieldWarp();

    FieldWarp(const FieldWarp&) = delete;
    FieldWarp& operator=(const FieldWarp&) = delete;

    /// Assembles the system. False when source and target differ in shape or the surface
    /// matrix cannot be built (`lastError` says why); throws std::runtime_error on rejected
    /// duplicates, on a non-finite coordinate or nugget (naming its index) or when memory is short.
    bool setCtrlPt(MatrixPtr source, MatrixPtr target);
    bool setCtrlPt(MatrixPtr source, MatrixPtr target, ArrayPtr nuggets);
    bool setCtrlPt(MatrixPtr source, MatrixPtr target, ArrayPtr nuggets, vtkSmartPointer<vtkPolyData> mesh);
    bool setCtrlPt(MatrixPtr source, MatrixPtr target, vtkSmartPointer<vtkPolyData> mesh);

    /// Factorises and solves an assembled system (once). Throws std::runtime_error naming the
    /// number of control points when the system is singular or too badly conditioned to give a
    /// meaningful field, and when memory is short; the object is then back to not assembled.
    bool solve();

    /// Evaluated positions of every row of `points` into the same rows of `result` (sized by
    /// the caller). False when not solved or the shapes disagree.
    bool transform(MatrixPtr points, MatrixPtr result);
    /// Evaluated positions of `count` rows of `points` from `pointsFirstRow` into `result` from
    /// `resultFirstRow`. With the surface kernel the rows from the first ones to the ends are
    /// the mesh's vertices in order (the count is not used).
    bool transform(MatrixPtr points, MatrixPtr result, int pointsFirstRow, int resultFirstRow, int count);

    /// Surface kernel only: change the filter's precision or distance type; a real change
    /// makes both distance matrices be recomputed at their next use.
    void setGeoPrecision(double precision);
    void setGeoType(unsigned int geoType);

    /// Drops the assembled system and frees the kriging matrices; the inputs stay.
    void reset();

    int state() const { return m_state; }
    int kernelType() const { return m_kernelType; }
    bool useDrift() const { return m_useDrift; }
    bool interpolateDisplacement() const { return m_interpolateDisplacement; }
    Eigen::Index numberOfControlPoints() const { return m_n; }
    /// Indices of the source control points found identical to a later one by the last set-up.
    const std::set<int>& identicalCtrlPt() const { return m_identicalCtrlPt; }
    /// Why the last set-up or evaluation returned false (empty otherwise).
    const std::string& lastError() const { return m_lastError; }
    /// (N + K') x D weights of the last solve (empty before).
    const Eigen::MatrixXd& solution() const { return *m_solution; }
    /// Reciprocal condition number estimated by the last successful solve (0 before): of the
    /// system with the drift eliminated when Cholesky solved it, of the equilibrated whole otherwise.
    double reciprocalCondition() const { return m_reciprocalCondition; }
    /// How the last successful solve ran: "Cholesky, LAPACK", "LU, Eigen"... (empty before).
    const std::string& solverName() const { return m_solverName; }
    /// Products with the system made by the iterations of the last solve (0 for a direct solve,
    /// and for one declined before its iterations).
    int products() const { return m_products; }
    const MatrixPtr& source() const { return m_source; }
    const MatrixPtr& target() const { return m_target; }
    const ArrayPtr& nuggets() const { return m_nuggets; }
    vtkSurfaceDistance* surfaceDistanceFilter() const;
    /// Surface kernel: distances from every mesh vertex to every carrying vertex (cached).
    const MatrixPtr& evaluationDistances() const;
    /// The assembled (then factorised) system of the kernel. Where the solve works from the
    /// points (see `solvesFromPoints`) the set-up leaves it out and this request assembles it.
    const Eigen::MatrixXd& systemMatrix() const;
    /// True when the assembled control points are solved from the points, without the double
    /// precision system (ImplicitDriftSolver, ImplicitDistanceSolver): the Euclidean kernel in
    /// three dimensions from the size where the single precision factorisation pays.
    bool solvesFromPoints() const { return m_deferred; }

    /// The message of a failed allocation: `what`, the count of control points and the
    /// megabytes (bytes >> 20) needed.
    static std::string allocationMessage(const std::string& what, Eigen::Index controlPoints, std::size_t bytes);

    /// Remove identical control points instead of failing (false at construction).
    bool autoRemoveCtrlPtDuplication = false;
    /// Distance at or below which two source control points are identical (0.0 at construction).
    double duplicationThreshold = 0.0;

private:
    bool setUp();
    bool checkCtrlPtSizes();
    void checkFinite() const;
    void allocateSystem();
    void fillRightHandSide();
    void findIdenticalCtrlPt();
    bool autoRemoveIdenticalCtrlPt();
    void removeIdenticalRows();
    void addDriftTerms() const;
    void assembleDeferred() const;
    bool solveFromPoints();
    bool solveByKrylov();
    bool fail(const std::string& message);
    bool solveByCholesky(Eigen::MatrixXd& system, bool doubleOnly);
    [[noreturn]] void failSingular(double reciprocalCondition);
    Eigen::Index driftTerms() const { return m_useDrift ? m_k : 0; }

    MatrixPtr m_target;
    MatrixPtr m_source;
    MatrixPtr m_solution;
    ArrayPtr m_nuggets;
    Eigen::MatrixXd m_rhs;
    std::set<int> m_identicalCtrlPt;
    Eigen::Index m_n = 0;
    Eigen::Index m_d = 0;
    Eigen::Index m_k = 0;
    bool m_interpolateDisplacement = true;
    bool m_useDrift = false;
    std::unique_ptr<KrigingKernel> m_kernel;
    SurfaceDistanceKernel* m_surface = nullptr; // m_kernel when it is the surface kernel
    double m_reciprocalCondition = 0.0;
    int m_products = 0;
    std::string m_solverName;
    std::string m_lastError;
    int m_state = NotAssembled;
    int m_kernelType = EuclideanKernel;
    // The set-up left the system out: the solve works from the points, or assembles it when it
    // must (and systemMatrix() when asked).
    mutable bool m_deferred = false;
};

} // namespace morva
