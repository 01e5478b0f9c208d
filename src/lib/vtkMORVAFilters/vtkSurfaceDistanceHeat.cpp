// Heat-method distances: heat flows from the sources for one implicit time step, the
// normalised heat gradient gives the direction of increasing distance, and a Poisson
// solve turns the divergence of that field back into a distance function.

#include "vtkMORVAFilters/vtkLaplacianPolyData.h"
#include "vtkMORVAFilters/vtkSurfaceDistance.h"
#include "vtkSurfaceDistanceInternals.h"

#include <vtkBitArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>

#include <cmath>
#include <sstream>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using Internals = vtkSurfaceDistance::Internals;
using SparseMatrix = Internals::SparseMatrix;

int MaxThreads()
{
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

int ThreadId()
{
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

// Per-thread vectors of one heat solve, allocated once before the parallel loops.
struct HeatWork
{
  explicit HeatWork(Eigen::Index n)
    : Heat0(Eigen::VectorXd::Zero(n))
    , Neumann(n)
    , Dirichlet(n)
    , Divergence(n)
    , Phi(n)
  {
  }
  Eigen::VectorXd Heat0;
  Eigen::VectorXd Neumann;
  Eigen::VectorXd Dirichlet;
  Eigen::VectorXd Divergence;
  Eigen::VectorXd Phi;
};

// Read-only view of everything a heat solve needs, shared by all threads.
struct HeatProblem
{
  const Internals* In;
  double Blend;
  const vtkIdType* Triangles;
  vtkIdType NumberOfTriangles;
  const double* EdgeNormals;   // 9 a triangle: N x e0, N x e1, N x e2
  const double* WeightedEdges; // 9 a triangle: c0 e0, c1 e1, c2 e2

  // Distance function (up to a constant) for the initial heat in w.Heat0, into w.Phi.
  void Solve(HeatWork& w) const
  {
    const bool neumann = Blend < 1.0;
    const bool dirichlet = Blend > 0.0;
    if (neumann)
    {
      w.Neumann = In->NeumannFactor.solve(w.Heat0);
    }
    if (dirichlet)
    {
      w.Dirichlet = In->DirichletFactor.solve(w.Heat0);
    }
    const Eigen::VectorXd& u = dirichlet && !neumann ? w.Dirichlet : w.Neumann;
    if (neumann && dirichlet)
    {
      w.Neumann = (1.0 - Blend) * w.Neumann + Blend * w.Dirichlet;
    }

    double* div = w.Divergence.data();
    w.Divergence.setZero();
    for (vtkIdType t = 0; t < NumberOfTriangles; ++t)
    {
      const vtkIdType* p = Triangles + 3 * t;
      double g0 = std::abs(u[p[0]]), g1 = std::abs(u[p[1]]), g2 = std::abs(u[p[2]]);
      const double gn = std::sqrt(g0 * g0 + g1 * g1 + g2 * g2);
      if (gn == 0.0)
      {
        continue;
      }
      g0 /= gn;
      g1 /= gn;
      g2 /= gn;
      const double* en = EdgeNormals + 9 * t;
      double x[3];
      for (int d = 0; d < 3; ++d)
      {
        x[d] = g0 * en[d] + g1 * en[3 + d] + g2 * en[6 + d];
      }
      const double xn = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
      if (xn > 0.0)
      {
        x[0] /= xn;
        x[1] /= xn;
        x[2] /= xn;
      }
      const double* we = WeightedEdges + 9 * t;
      const double s0 = we[0] * x[0] + we[1] * x[1] + we[2] * x[2];
      const double s1 = we[3] * x[0] + we[4] * x[1] + we[5] * x[2];
      const double s2 = we[6] * x[0] + we[7] * x[1] + we[8] * x[2];
      const double d0 = div[p[0]] + s2 - s1;
      const double d1 = div[p[1]] + s0 - s2;
      const double d2 = div[p[2]] + s1 - s0;
      if (!std::isnan(d0) && !std::isnan(d1) && !std::isnan(d2))
      {
        div[p[0]] = d0;
        div[p[1]] = d1;
        div[p[2]] = d2;
      }
    }
    // The Poisson right-hand side must sum to zero.
    w.Divergence.array() -= w.Divergence.mean();
    w.Phi = In->LaplacianFactor.solve(w.Divergence);
  }
};

HeatProblem MakeProblem(const Internals& in, double blend, vtkLaplacianPolyData* surface)
{
  HeatProblem problem;
  problem.In = &in;
  problem.Blend = blend;
  problem.Triangles = surface->GetTriangleIds().data();
  problem.NumberOfTriangles = surface->GetNumberOfTriangles();
  problem.EdgeNormals = vtkDoubleArray::SafeDownCast(
    surface->GetCellData()->GetArray(morva::filters::EdgeNormalsArrayName))->GetPointer(0);
  problem.WeightedEdges = vtkDoubleArray::SafeDownCast(
    surface->GetCellData()->GetArray(morva::filters::WeightedEdgesArrayName))->GetPointer(0);
  return problem;
}

bool Factorise(Internals::Factorisation& factor, const SparseMatrix& matrix)
{
  try
  {
    factor.compute(matrix);
    return factor.info() == Eigen::Success;
  }
  catch (...)
  {
    return false; // an exception must not leave a parallel section
  }
}

} // namespace

bool vtkSurfaceDistance::EnsureHeat()
{
  Internals& in = *this->Internal;
  const bool neumann = this->BoundaryConditionBlend < 1.0;
  const bool dirichlet = this->BoundaryConditionBlend > 0.0;
  if (in.HeatValid && in.HeatSurfaceTime == this->Laplacian->GetSurfaceTime() &&
    in.HeatStep == this->EffectiveTimeStep && (!neumann || in.HasNeumann) &&
    (!dirichlet || in.HasDirichlet))
  {
    return true;
  }
  return this->PrecomputeHeat();
}

bool vtkSurfaceDistance::PrecomputeHeat()
{
  Internals& in = *this->Internal;
  in.HeatValid = false;
  ++this->NumberOfPrecomputations;
  const double t = this->EffectiveTimeStep;
  if (!(t > 0.0) || !std::isfinite(t))
  {
    std::ostringstream msg;
    msg << "The heat method needs a positive time step, not " << t << ".";
    return this->Fail(msg.str());
  }
  const bool neumann = this->BoundaryConditionBlend < 1.0;
  const bool dirichlet = this->BoundaryConditionBlend > 0.0;

  const SparseMatrix& laplacian = *this->Laplacian->GetLaplacian(false);
  const double* area = vtkDoubleArray::SafeDownCast(
    this->Laplacian->GetPointData()->GetArray(morva::filters::PointAreasArrayName))->GetPointer(0);
  vtkBitArray* boundary = vtkBitArray::SafeDownCast(
    this->Laplacian->GetPointData()->GetAbstractArray(morva::filters::BoundaryPointsArrayName));
  const Eigen::Index n = laplacian.rows();

  // Both heat matrices share the Laplacian's lower pattern: H_N = A + t L; H_D cuts the
  // couplings of boundary points and keeps only their areas on the diagonal.
  in.Neumann.resize(0, 0);
  in.Dirichlet.resize(0, 0);
  if (neumann)
  {
    in.Neumann = t * laplacian;
    in.Neumann.diagonal() += Eigen::Map<const Eigen::VectorXd>(area, n);
  }
  if (dirichlet)
  {
    in.Dirichlet = t * laplacian;
    for (Eigen::Index i = 0; i < n; ++i)
    {
      const bool bi = boundary->GetValue(i) != 0;
      for (SparseMatrix::InnerIterator it(in.Dirichlet, i); it; ++it)
      {
        if (it.row() == i)
        {
          // A point in no triangle has no area: a unit diagonal keeps it decoupled.
          it.valueRef() = bi ? (area[i] > 0.0 ? area[i] : 1.0) : area[i] + it.value();
        }
        else if (bi || boundary->GetValue(it.row()) != 0)
        {
          it.valueRef() = 0.0;
        }
      }
    }
  }

  // The factorisations are independent: run them side by side.
  bool okL = true, okN = true, okD = true;
#pragma omp parallel sections
  {
#pragma omp section
    okL = Factorise(in.LaplacianFactor, laplacian);
#pragma omp section
    okN = !neumann || Factorise(in.NeumannFactor, in.Neumann);
#pragma omp section
    okD = !dirichlet || Factorise(in.DirichletFactor, in.Dirichlet);
  }
  if (!okL || !okN || !okD)
  {
    std::ostringstream msg;
    msg << "The factorisation of the " << (!okL ? "Laplacian" : !okN ? "Neumann heat matrix" : "Dirichlet heat matrix")
        << " of a surface of " << n << " points failed: the surface is probably degenerate.";
    in.HasNeumann = in.HasDirichlet = false;
    return this->Fail(msg.str());
  }
  in.HasNeumann = neumann;
  in.HasDirichlet = dirichlet;
  in.HeatStep = t;
  in.HeatSurfaceTime = this->Laplacian->GetSurfaceTime();
  in.HeatValid = true;
  return true;
}

bool vtkSurfaceDistance::ComputeHeatDistances(const std::vector<vtkIdType>& sources, Eigen::MatrixXd& d)
{
  const Internals& in = *this->Internal;
  const HeatProblem problem = MakeProblem(in, this->BoundaryConditionBlend, this->Laplacian);
  const Eigen::Index n = this->Laplacian->GetNumberOfPoints();
  const int threads = MaxThreads();
  std::vector<HeatWork> work;
  work.reserve(threads);
  for (int k = 0; k < threads; ++k)
  {
    work.emplace_back(n);
  }

  if (sources.empty())
  {
    // All pairs: row i from the solve of point i (rows of different solves need not be
    // exactly symmetric).
#pragma omp parallel for schedule(static)
    for (Eigen::Index i = 0; i < n; ++i)
    {
      HeatWork& w = work[ThreadId()];
      w.Heat0[i] = 1.0;
      problem.Solve(w);
      w.Heat0[i] = 0.0;
      d.row(i) = (w.Phi.array() - w.Phi[i]).abs().transpose();
    }
    return true;
  }

  const auto s = static_cast<Eigen::Index>(sources.size());
  const bool square = d.rows() == s;
#pragma omp parallel for schedule(static)
  for (Eigen::Index k = 0; k < s; ++k)
  {
    HeatWork& w = work[ThreadId()];
    const vtkIdType source = sources[k];
    w.Heat0[source] = 1.0;
    problem.Solve(w);
    w.Heat0[source] = 0.0;
    const double c = w.Phi[source];
    if (square)
    {
      // Each pair comes from the solve of its smaller index, so the matrix is symmetric.
      for (Eigen::Index j = k; j < s; ++j)
      {
        d(k, j) = d(j, k) = std::abs(w.Phi[sources[j]] - c);
      }
    }
    else
    {
      d.col(k) = (w.Phi.array() - c).abs();
    }
  }
  return true;
}

bool vtkSurfaceDistance::ComputeHeatMap(const std::vector<vtkIdType>& sources, std::vector<double>& map)
{
  const HeatProblem problem = MakeProblem(*this->Internal, this->BoundaryConditionBlend, this->Laplacian);
  HeatWork w(this->Laplacian->GetNumberOfPoints());
  for (vtkIdType source : sources)
  {
    w.Heat0[source] = 1.0; // duplicates count once
  }
  problem.Solve(w);
  if (!w.Phi.allFinite())
  {
    return this->Fail("The heat-method distances are not finite: the surface is probably degenerate.");
  }
  const double smallest = w.Phi.minCoeff();
  map.resize(w.Phi.size());
  Eigen::Map<Eigen::VectorXd>(map.data(), w.Phi.size()) = w.Phi.array() - smallest;
  return true;
}
