#pragma once

#include "kriging/DenseLuSolver.h"

#include <Eigen/Core>

namespace morva {

/// Solves the Euclidean kriging system with a linear drift in three dimensions from the control
/// points themselves, without forming the double precision system: of the (n + 4)^2 doubles
/// only the reduced system (drift eliminated, as in DriftCholeskySolver) is written, once, in
/// single precision, and factorised; conjugate gradients preconditioned by that factor then
/// reach the accuracy of a double precision solve with products computed from the points
/// (exact distances, O(n^2) each, no matrix read). The double system's memory, its first
/// touch and its pass of the drift elimination are saved; that is most of the set-up and a
/// good part of the solve at large n.
///
/// It declines, leaving b untouched, where the single precision factor cannot serve (the
/// nuggets make the reduced system not definite, or it is too badly conditioned) or the drift
/// is degenerate: the caller then assembles the system and solves it the usual way, which also
/// gives the verdict on a singular system.
class ImplicitDriftSolver
{
public:
    struct Result
    {
        bool solved = false;
        double reciprocalCondition = 0.0; ///< estimate for the reduced system (0 when not factorised)
        int products = 0;                 ///< products with the system computed from the points
        bool mixedPrecision = true;       ///< from the single precision factor (else a double one)
        DenseLuSolver::Backend backend = DenseLuSolver::Backend::Eigen; ///< of the factorisation
    };

    /// `sources`: n x 3; `nuggets`: n (the diagonal of the system); `b`: (n + 4) x d, its last
    /// four rows zero, overwritten by [w; c] when solved. Declines below `minReciprocalCondition`.
    /// Throws std::invalid_argument on shapes or a non-zero drift right-hand side, std::bad_alloc
    /// when the single precision system does not fit.
    static Result solve(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets, Eigen::Ref<Eigen::MatrixXd> b,
                        DenseLuSolver::Backend backend = DenseLuSolver::Backend::Automatic,
                        double minReciprocalCondition = 0.0);
};

} // namespace morva
