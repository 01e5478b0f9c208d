#pragma once

// Private state of vtkSurfaceDistance: the sparse systems, their factorisations and the
// eigenpairs, kept out of the public header so that its users need not parse Eigen's
// sparse and Cholesky modules.

#include "vtkMORVAFilters/vtkSurfaceDistance.h"

#include <vtkType.h>

#include "sparsefactor/FactorPanel.h"
#include "sparsefactor/SparseLdlFactor.h"

#include <Eigen/SparseCore>

#include <vector>

namespace morva {
namespace filters {
namespace detail {
using SparseMatrix = SparseLdlFactor::SparseMatrix;
} // namespace detail
} // namespace filters
} // namespace morva

struct vtkSurfaceDistance::Internals
{
    using SparseMatrix = morva::filters::detail::SparseMatrix;
    using Factorisation = morva::filters::detail::SparseLdlFactor;

    // Spectral cache: valid for one surface geometry and one precision.
    bool SpectralValid = false;
    vtkMTimeType SpectralSurfaceTime = 0;
    double SpectralPrecision = 0.0;
    Eigen::VectorXd EigenValues; // kept eigenvalues, decreasing
    // The joint embedding is zero outside each piece's own eigenvectors: every connected piece
    // keeps only its rows, so that memory grows with the points, not with points times pieces.
    struct SpectralPiece
    {
        std::vector<vtkIdType> Points;  // ascending
        std::vector<Eigen::Index> Kept; // each column's place in EigenValues, ascending
        Eigen::MatrixXd Vectors;        // Points.size() x Kept.size()
    };
    std::vector<SpectralPiece> SpectralPieces; // the pieces with kept eigenpairs
    std::vector<int> PieceOf;                  // per point: its piece, -1 at the embedding's origin
    std::vector<Eigen::Index> RowOf;           // per point: its row in its piece
    struct Embedding
    {
        bool Valid = false;
        std::vector<Eigen::MatrixXd> Pieces; // vectors scaled by 1/sqrt(lambda) or 1/lambda
        Eigen::VectorXd SquaredNorms;        // per point
    };
    Embedding Embeddings[2]; // [0]: 1/sqrt(lambda), [1]: 1/lambda

    // Heat cache: valid for one surface geometry, one time step and the systems present.
    bool HeatValid = false;
    vtkMTimeType HeatSurfaceTime = 0;
    double HeatStep = 0.0;
    bool HasNeumann = false;
    bool HasDirichlet = false;
    SparseMatrix Neumann;   // A + t L, lower triangle
    SparseMatrix Dirichlet; // the same with boundary rows and columns cut, lower triangle
    Factorisation LaplacianFactor;
    Factorisation NeumannFactor;
    Factorisation DirichletFactor;
    std::vector<double> MapWork; // panels of the source-map solves, kept between runs

    // The input was replaced or modified since the time step was last settled: an automatic
    // step is then taken afresh, even over a step the user set before.
    bool InputChangedSinceStep = true;

    // A run produced the current distance matrix (even a 0 x 0 one); the metric check of
    // PrintSelf reports on it.
    bool DistanceMatrixFromRun = false;
};
