#pragma once

// Private state of vtkSurfaceDistance: the sparse systems, their factorisations and the
// eigenpairs, kept out of the public header so that its users need not parse Eigen's
// sparse and Cholesky modules.

#include "vtkMORVAFilters/vtkSurfaceDistance.h"

#include <vtkType.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

struct vtkSurfaceDistance::Internals
{
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
  using Factorisation = Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>>;

  // Spectral cache: valid for one surface geometry and one precision.
  bool SpectralValid = false;
  vtkMTimeType SpectralSurfaceTime = 0;
  double SpectralPrecision = 0.0;
  Eigen::VectorXd EigenValues;  // kept eigenvalues, decreasing
  Eigen::MatrixXd EigenVectors; // one column per kept eigenvalue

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
  // 1 / D of each factorisation, for the panel solves (the factorisation hands D out by value).
  Eigen::VectorXd LaplacianInverseD;
  Eigen::VectorXd NeumannInverseD;
  Eigen::VectorXd DirichletInverseD;

  // Surface the automatic time step was settled for.
  vtkMTimeType StepSurfaceTime = 0;
};
