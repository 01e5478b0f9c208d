#pragma once

#include "kriging/DenseLuSolver.h"
#include "kriging/EuclideanFieldEvaluator.h"
#include "kriging/ReusedSolverMemory.h"
#include "kriging/SingleThreadedBlas.h"

#include <Eigen/Core>
#include <Eigen/LU>

#include <memory>
#include <vector>

namespace morva {

/// An approximate inverse of the Euclidean kriging matrix A (distances between three-dimensional
/// points, nuggets on the diagonal) for the Krylov solvers, built from the points in O(n) small
/// dense systems instead of one n x n factorisation.
///
/// The points are split by halving the longest side of their bounding box until each piece holds
/// at most `leafSize` of them. A piece's patch is the piece and `overlap` times as many other
/// points, those nearest to the piece's points. The coarse set takes the farthest points (each
/// the one farthest from those already taken), so that it covers the points evenly, isolated ones
/// first. Each patch and the coarse set get the interpolation system of their own points with a
/// constant drift, [A_pp 1; 1^T 0], factorised once.
///
/// Applied to a residual r (data values at the points), the coarse system interpolates r at the
/// coarse points; the residual of that interpolant at every point is then interpolated on every
/// patch, each patch keeping the weights of its own piece; last, what the sum leaves at the coarse
/// points is interpolated on the coarse set again. The coarse steps carry the smooth part a patch
/// cannot see; the patches the local detail the coarse set cannot resolve. The result's weights
/// need not sum to zero: the caller projects them.
///
/// The patches are independent: they are factorised and applied in parallel (the optimised
/// LAPACK, where it is used, on one thread each) and the result does not depend on the threads.
class SchwarzPreconditioner
{
public:
    struct Options
    {
        Eigen::Index leafSize = 256;    ///< points of a piece at most
        double overlap = 1.5;           ///< the patch adds this share of its piece's points
        Eigen::Index coarseSize = 1200; ///< coarse points at most (an eighth of the points at most)
        /// Of the small factorisations: LAPACK where the loaded one is optimised, else Eigen's.
        DenseLuSolver::Backend backend = DenseLuSolver::Backend::Automatic;
        /// The patches' systems in single precision where their condition allows (LAPACK only):
        /// the preconditioner is then a little less exact, the solution it serves is not.
        bool singlePatches = true;
    };

    /// The points and nuggets are referenced: they must outlive the preconditioner.
    SchwarzPreconditioner(const Eigen::MatrixXd& points, const Eigen::ArrayXd& nuggets);
    SchwarzPreconditioner(const Eigen::MatrixXd& points, const Eigen::ArrayXd& nuggets, const Options& options);

    /// False when a patch's or the coarse system could not be factorised (coincident points
    /// without nuggets): the preconditioner cannot serve.
    bool valid() const { return m_valid; }

    /// z = M r, both n x d.
    void apply(const Eigen::MatrixXd& r, Eigen::MatrixXd& z);

    Eigen::Index patches() const { return static_cast<Eigen::Index>(m_patches.size()); }
    Eigen::Index coarsePoints() const { return static_cast<Eigen::Index>(m_coarse.points.size()); }
    /// The patches with single precision factors.
    Eigen::Index singlePatches() const;

private:
    struct Patch
    {
        std::vector<Eigen::Index> points; ///< the piece's own first
        Eigen::Index own = 0;
        double* lu = nullptr;           ///< LAPACK's factors, in m_factors or `doubleRoom`
        std::vector<int> pivots;        ///< LAPACK's row interchanges
        float* single = nullptr;        ///< LAPACK's single precision factors, in m_factors, in place of `lu`
        std::vector<double> doubleRoom; ///< a patch's double factors where single ones would not serve
        Eigen::PartialPivLU<Eigen::MatrixXd> eigenLu;
    };

    void split(std::vector<Eigen::Index>& ids, Eigen::Index first, Eigen::Index last,
               std::vector<std::pair<Eigen::Index, Eigen::Index>>& pieces) const;
    void gatherPatch(const std::vector<Eigen::Index>& ids, Eigen::Index first, Eigen::Index last, Patch& patch) const;
    Eigen::MatrixXd coordinates(const Patch& patch) const;
    bool factorise(Patch& patch) const;
    bool factorisePatch(Patch& patch) const;
    bool singleFactorsServe(const Patch& first) const;
    bool factoriseSingle(Patch& patch) const;
    /// The patch's interpolation weights of the residual rows r (n x d) at its points.
    Eigen::MatrixXd solve(const Patch& patch, const Eigen::MatrixXd& r) const;
    Eigen::MatrixXd solveGathered(const Patch& patch, Eigen::MatrixXd& rhs) const;

    const Eigen::MatrixXd& m_points;
    const Eigen::ArrayXd& m_nuggets;
    Options m_options;
    std::vector<Patch> m_patches;
    Patch m_coarse;
    Eigen::MatrixXd m_coarseXyz;                            ///< the coarse points, for their products with all points
    std::unique_ptr<ReusedSolverMemory::Doubles> m_factors; ///< LAPACK's factors of every patch
    bool m_lapack = false;
    std::unique_ptr<SingleThreadedBlas> m_blas;
    EuclideanFieldEvaluator m_evaluator;
    bool m_valid = false;
};

} // namespace morva
