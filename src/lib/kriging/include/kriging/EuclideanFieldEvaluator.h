#pragma once

#include <Eigen/Core>

#include <cstdlib>
#include <memory>

namespace morva {

/// Evaluates a solved Euclidean kriging field f(p) = sum_j |p - s_j| W_j (+ drift) at many
/// points. Three-dimensional points take a packed, vectorised path (control points and
/// weights stored as aligned structure-of-arrays, four evaluation points per pass so each
/// control point is loaded once for four points, the widest instruction set of the running
/// processor chosen at load time); other dimensions take a generic path. Neither allocates
/// per point; both run the points in parallel.
class EuclideanFieldEvaluator
{
public:
    /// Packs the control points (N x D) and the weights ((N + K') x D, K' = D + 1 with drift,
    /// 0 otherwise). Throws std::bad_alloc when memory is short.
    void build(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights, bool drift);
    /// Packs three-dimensional control points (N x 3) with four weight columns (N x 4) and no
    /// drift: `evaluate` then gives four columns in one pass, each with the bits that packing it
    /// among three would give it. Throws std::bad_alloc when memory is short.
    void buildFourColumns(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights);
    void clear();
    bool empty() const { return m_dimension == 0; }

    /// How the three-dimensional sums take their square roots: `Exact` with the square-root
    /// instruction (the reference), `Refined` from the processor's reciprocal square-root
    /// estimate refined to within a few units in the last place (where the processor has one of
    /// double precision; elsewhere exact). `Automatic` is exact: the refined roots pay only where
    /// the square root is much slower than the multiply-adds, and on the processors measured so
    /// far it is not (see the kriging benchmark's throughput table).
    enum class Roots { Automatic, Exact, Refined };
    void setRoots(Roots roots) { m_roots = roots; }
    Roots roots() const { return m_roots; }
    /// True when the running processor can take the refined roots.
    static bool refinedRootsAvailable();

    /// The copy of the three-dimensional kernel the running processor gets ("x86-64-v4",
    /// "x86-64-v3" or "baseline"), for benchmarks and reports.
    static const char* kernelCopy();

    /// result.row(resultFirst + k) = f(p_k) (+ p_k when addPoint, in the first three columns),
    /// p_k = points.row(pointsFirst + k), for k in [0, count). The caller checks the ranges. The
    /// result may be the points matrix.
    void evaluate(const Eigen::MatrixXd& points, Eigen::Index pointsFirst, Eigen::MatrixXd& result,
                  Eigen::Index resultFirst, Eigen::Index count, bool addPoint) const;

private:
    struct FreeDeleter
    {
        void operator()(double* p) const { std::free(p); }
    };

    void pack(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights, Eigen::Index columns);
    void evaluatePacked(const Eigen::MatrixXd& points, Eigen::Index pointsFirst, Eigen::MatrixXd& result,
                        Eigen::Index resultFirst, Eigen::Index count, bool addPoint) const;
    void evaluateGeneric(const Eigen::MatrixXd& points, Eigen::Index pointsFirst, Eigen::MatrixXd& result,
                         Eigen::Index resultFirst, Eigen::Index count, bool addPoint) const;

    Roots m_roots = Roots::Automatic;
    Eigen::Index m_count = 0;     // N
    Eigen::Index m_dimension = 0; // D, 0 when empty
    Eigen::Index m_stride = 0;    // N rounded up to whole cache lines
    Eigen::Index m_columns = 0;   // weight columns of the packed path: 3, or 4 (no drift)
    bool m_drift = false;
    // D == 3: x, y, z of the control points, then the m_columns weight columns, m_stride each;
    // the padding has zero weights.
    std::unique_ptr<double, FreeDeleter> m_packed;
    Eigen::MatrixXd m_driftWeights; // K' x D
    Eigen::MatrixXd m_sources;      // generic path only
    Eigen::MatrixXd m_weights;      // generic path only
};

} // namespace morva
