#pragma once

#include <Eigen/Core>

#include <memory>
#include <string>
#include <vector>

namespace morva {

/// One distance kernel of the kriging: it builds the system matrix of the control points and
/// evaluates the solved field. `FieldWarp` owns one and does the rest (control points,
/// right-hand side, duplicates, drift rows, solve) the same way for every kernel.
class KrigingKernel
{
public:
    using MatrixPtr = std::shared_ptr<Eigen::MatrixXd>;

    virtual ~KrigingKernel() = default;

    /// Builds the (N + driftTerms) square system: kernel distances between the N sources, the
    /// nuggets on the diagonal; the drift border is left for the caller. False (with
    /// `lastError`) when the kernel cannot build it; std::runtime_error when memory is short.
    virtual bool assemble(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets, Eigen::Index driftTerms) = 0;
    /// Keeps only the control points `kept` (ascending) of an assembled system; `removed`
    /// lists the others (ascending). False (with `lastError`) when the kernel cannot.
    virtual bool removeControlPoints(const std::vector<Eigen::Index>& kept, const std::vector<Eigen::Index>& removed,
                                     const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                                     Eigen::Index driftTerms) = 0;
    /// The assembled system (factorised in place by the solve).
    virtual Eigen::MatrixXd& system() = 0;
    /// Readies the evaluation of the solved field (weights: (N + driftTerms) x D).
    virtual void prepare(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights, bool drift) = 0;
    /// result.row(resultFirst + k) = f(p_k) (+ p_k when addPoint) for `count` rows of points
    /// from pointsFirst. False (with `lastError`) when the kernel cannot evaluate there.
    virtual bool evaluate(const Eigen::MatrixXd& points, Eigen::Index pointsFirst, Eigen::MatrixXd& result,
                          Eigen::Index resultFirst, Eigen::Index count, bool addPoint,
                          const Eigen::MatrixXd& weights) = 0;
    /// Frees the system and the evaluation data; the kernel's settings and caches of distances stay.
    virtual void release() = 0;

    /// Why the last operation returned false; empty after a success.
    const std::string& lastError() const { return m_lastError; }

protected:
    bool fail(std::string message)
    {
        m_lastError = std::move(message);
        return false;
    }
    void clearError() { m_lastError.clear(); }

private:
    std::string m_lastError;
};

/// Bytes of `count` doubles.
inline std::size_t krigingDoubles(Eigen::Index count)
{
    return sizeof(double) * static_cast<std::size_t>(count);
}

/// Asks the kernel for huge pages on a large, freshly allocated matrix (a hint).
void adviseHugePages(Eigen::MatrixXd& m);
/// The same for `bytes` of fresh memory at `data`.
void adviseHugePages(void* data, std::size_t bytes);

} // namespace morva
