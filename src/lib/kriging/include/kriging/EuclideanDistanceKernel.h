/*
 * Pairs a dense system matrix, which the solve factorises in place, with an evaluator that keeps
 * its own packed copy of control points and weights; the order is assemble, solve, prepare, then
 * evaluate.
 */
#pragma once

#include "kriging/EuclideanFieldEvaluator.h"
#include "kriging/KrigingKernel.h"

namespace morva {

/// The Euclidean kernel: phi(a, b) = |a - b|. Its system holds the drift border when asked.
class EuclideanDistanceKernel final : public KrigingKernel
{
public:
    EuclideanDistanceKernel();

    bool assemble(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets, Eigen::Index driftTerms) override;
    bool removeControlPoints(const std::vector<Eigen::Index>& kept, const std::vector<Eigen::Index>& removed,
                             const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                             Eigen::Index driftTerms) override;
    // Dereferenced without a check, so m_matrix must not be null here.
    Eigen::MatrixXd& system() override { return *m_matrix; }
    void prepare(const Eigen::MatrixXd& sources, const Eigen::MatrixXd& weights, bool drift) override;
    bool evaluate(const Eigen::MatrixXd& points, Eigen::Index pointsFirst, Eigen::MatrixXd& result,
                  Eigen::Index resultFirst, Eigen::Index count, bool addPoint, const Eigen::MatrixXd& weights) override;
    void release() override;

    // Constness covers only the pointer: callers can still modify the matrix, and a copied pointer
    // shares ownership of it.
    const MatrixPtr& matrix() const { return m_matrix; }

private:
    MatrixPtr m_matrix;
    EuclideanFieldEvaluator m_evaluator;
};

} // namespace morva
