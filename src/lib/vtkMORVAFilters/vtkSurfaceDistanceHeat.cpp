// Heat-method distances: heat flows from the sources for one implicit time step, the
// normalised heat gradient gives the direction of increasing distance, and a Poisson
// solve turns the divergence of that field back into a distance function.

#include "vtkMORVAFilters/HeatDivergence.h"
#include "vtkMORVAFilters/vtkLaplacianPolyData.h"
#include "vtkMORVAFilters/vtkSurfaceDistance.h"
#include "vtkMORVAFilters/vtkSurfaceDistanceInternals.h"

#include <vtkBitArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <numeric>
#include <sstream>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using Internals = vtkSurfaceDistance::Internals;
using SparseMatrix = Internals::SparseMatrix;
using morva::filters::detail::FactorPanel;
using morva::filters::detail::HeatDivergence;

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

// Per-thread panels of one heat solve, allocated once before the parallel loops; the
// one-panel solves of the source maps reuse the filter's storage from call to call (fresh
// pages cost more than the solves' arithmetic on some machines).
struct HeatWork
{
    HeatWork(vtkIdType n, int width, bool blended, std::vector<double>& storage)
        : Size(static_cast<std::size_t>(n) * width)
    {
        storage.resize(this->Size * (blended ? 4 : 3));
        this->Permuted = storage.data();
        this->Heat = this->Permuted + this->Size;
        this->Divergence = this->Heat + this->Size;
        this->Dirichlet = blended ? this->Divergence + this->Size : nullptr;
    }
    std::size_t Size; // of each panel
    double* Permuted; // right-hand side in the factor's order
    double* Heat;     // heat, then the distance function phi
    double* Divergence;
    double* Dirichlet;        // Dirichlet heat when both conditions are blended
    std::vector<int> Sources; // rows of the heated points in the factor's order
};

// Read-only view of everything a heat solve needs, shared by all threads.
struct HeatProblem
{
    const Internals* In;
    double Blend;
    vtkIdType NumberOfPoints;
    HeatDivergence::Surface Geometry;

    bool Blended() const { return Blend > 0.0 && Blend < 1.0; }

    // Heat flow from unit heat at the given points into `out` (n x W). With `merged` all
    // points heat column 0 together; otherwise point c heats column c and the columns past
    // `count` stay cold.
    template <int W>
    void HeatFlow(const FactorPanel& panel, const vtkIdType* points, int count, bool merged, HeatWork& w,
                  double* out) const
    {
        double* y = w.Permuted;
        std::fill(y, y + w.Size, 0.0);
        std::vector<int>& rows = w.Sources;
        rows.resize(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            rows[k] = static_cast<int>(panel.Permuted(points[k]));
            y[W * rows[k] + (merged ? 0 : k)] = 1.0;
        }
        panel.SolvePermutedFrom<W>(y, rows.data(), count);
        for (vtkIdType a = 0; a < NumberOfPoints; ++a) {
            const double* from = y + W * panel.Permuted(a);
            for (int c = 0; c < W; ++c) {
                out[W * a + c] = from[c];
            }
        }
    }

    // Distance functions (each up to a constant) into w.Heat, column by column.
    template <int W>
    void Solve(const vtkIdType* points, int count, bool merged, HeatWork& w) const
    {
        const bool neumann = Blend < 1.0;
        const bool dirichlet = Blend > 0.0;
        double* u = w.Heat;
        if (neumann) {
            HeatFlow<W>(FactorPanel(In->NeumannFactor), points, count, merged, w, u);
        }
        if (dirichlet) {
            HeatFlow<W>(FactorPanel(In->DirichletFactor), points, count, merged, w, neumann ? w.Dirichlet : u);
        }
        if (neumann && dirichlet) {
            const double* ud = w.Dirichlet;
            for (std::size_t k = 0; k < w.Size; ++k) {
                u[k] = (1.0 - Blend) * u[k] + Blend * ud[k];
            }
        }

        double* div = w.Divergence;
        std::fill(div, div + w.Size, 0.0);
        HeatDivergence::Add<W>(Geometry, u, div);

        // The Poisson right-hand side must sum to zero; it goes straight into the factor's
        // order, and phi comes back into w.Heat.
        double mean[W] = {};
        for (vtkIdType a = 0; a < NumberOfPoints; ++a) {
            for (int c = 0; c < W; ++c) {
                mean[c] += div[W * a + c];
            }
        }
        for (int c = 0; c < W; ++c) {
            mean[c] /= static_cast<double>(NumberOfPoints);
        }
        const FactorPanel poisson(In->LaplacianFactor);
        double* y = w.Permuted;
        for (vtkIdType a = 0; a < NumberOfPoints; ++a) {
            double* to = y + W * poisson.Permuted(a);
            for (int c = 0; c < W; ++c) {
                to[c] = div[W * a + c] - mean[c];
            }
        }
        poisson.SolvePermuted<W>(y);
        for (vtkIdType a = 0; a < NumberOfPoints; ++a) {
            const double* from = y + W * poisson.Permuted(a);
            for (int c = 0; c < W; ++c) {
                u[W * a + c] = from[c];
            }
        }
    }
};

HeatProblem MakeProblem(const Internals& in, double blend, vtkLaplacianPolyData* surface)
{
    HeatProblem problem;
    problem.In = &in;
    problem.Blend = blend;
    problem.NumberOfPoints = surface->GetNumberOfPoints();
    problem.Geometry.Triangles = surface->GetTriangleIds().data();
    problem.Geometry.NumberOfTriangles = surface->GetNumberOfTriangles();
    problem.Geometry.EdgeNormals =
        vtkDoubleArray::SafeDownCast(surface->GetCellData()->GetArray(morva::filters::EdgeNormalsArrayName))
            ->GetPointer(0);
    problem.Geometry.WeightedEdges =
        vtkDoubleArray::SafeDownCast(surface->GetCellData()->GetArray(morva::filters::WeightedEdgesArrayName))
            ->GetPointer(0);
    return problem;
}

// Solves the sources in panels of W, in parallel over the panels, and hands each solved
// column (source index k, phi with stride W) to `store`.
template <int W, typename Store>
void SolveAll(const HeatProblem& problem, const std::vector<vtkIdType>& sources, Store store)
{
    const auto s = static_cast<vtkIdType>(sources.size());
    const vtkIdType panels = (s + W - 1) / W;
    const int threads = static_cast<int>(std::min<vtkIdType>(MaxThreads(), panels));
    std::vector<std::vector<double>> storage(threads);
    std::vector<HeatWork> work;
    work.reserve(threads);
    for (int k = 0; k < threads; ++k) {
        work.emplace_back(problem.NumberOfPoints, W, problem.Blended(), storage[k]);
    }
    // A panel's solve allocates (the paths of its sources): a shortage must not leave the
    // parallel loop, which would end the process; it is raised after it, as elsewhere.
    std::atomic<bool> outOfMemory{false};
#pragma omp parallel for schedule(static) num_threads(threads)
    for (vtkIdType b = 0; b < panels; ++b) {
        if (outOfMemory.load(std::memory_order_relaxed)) {
            continue;
        }
        try {
            HeatWork& w = work[ThreadId()];
            const vtkIdType first = b * W;
            const int count = static_cast<int>(std::min<vtkIdType>(W, s - first));
            problem.Solve<W>(sources.data() + first, count, false, w);
            for (int c = 0; c < count; ++c) {
                store(first + c, w.Heat + c, W);
            }
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }
    if (outOfMemory) {
        throw std::bad_alloc();
    }
}

// Panel width: wide panels amortise the factor's memory traffic, but every thread needs
// panels to work on.
template <typename Store>
void SolveAllSources(const HeatProblem& problem, const std::vector<vtkIdType>& sources, Store store)
{
    const auto perThread = static_cast<vtkIdType>(sources.size()) / MaxThreads();
    if (perThread >= 8) {
        SolveAll<8>(problem, sources, store);
    } else if (perThread >= 4) {
        SolveAll<4>(problem, sources, store);
    } else if (perThread >= 2) {
        SolveAll<2>(problem, sources, store);
    } else {
        SolveAll<1>(problem, sources, store);
    }
}

bool Factorise(Internals::Factorisation& factor, const SparseMatrix& matrix,
               const Internals::Factorisation::Analysis* analysis, std::atomic<bool>& outOfMemory)
{
    try {
        return factor.Compute(matrix, Internals::Factorisation::Method::Automatic, analysis);
    } catch (const std::bad_alloc&) {
        // The only exception the factorisations throw; it must not leave a parallel section.
        outOfMemory = true;
        return false;
    }
}

} // namespace

bool vtkSurfaceDistance::EnsureHeat()
{
    Internals& in = *this->Internal;
    const bool neumann = this->BoundaryConditionBlend < 1.0;
    const bool dirichlet = this->BoundaryConditionBlend > 0.0;
    if (in.HeatValid && in.HeatSurfaceTime == this->Laplacian->GetSurfaceTime() &&
        in.HeatStep == this->EffectiveTimeStep && (!neumann || in.HasNeumann) && (!dirichlet || in.HasDirichlet)) {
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
    if (!(t > 0.0) || !std::isfinite(t)) {
        std::ostringstream msg;
        msg << "The heat method needs a positive time step, not " << t << ".";
        return this->Fail(msg.str());
    }
    const bool neumann = this->BoundaryConditionBlend < 1.0;
    const bool dirichlet = this->BoundaryConditionBlend > 0.0;

    const SparseMatrix& laplacian = *this->Laplacian->GetLaplacian(false);
    const double* area =
        vtkDoubleArray::SafeDownCast(this->Laplacian->GetPointData()->GetArray(morva::filters::PointAreasArrayName))
            ->GetPointer(0);
    vtkBitArray* boundary = vtkBitArray::SafeDownCast(
        this->Laplacian->GetPointData()->GetAbstractArray(morva::filters::BoundaryPointsArrayName));
    const Eigen::Index n = laplacian.rows();

    // Both heat matrices share the Laplacian's lower pattern: H_N = A + t L; H_D cuts the
    // couplings of boundary points and keeps only their areas on the diagonal.
    in.Neumann.resize(0, 0);
    in.Dirichlet.resize(0, 0);
    // Copied whole and scaled in place: copying the compressed arrays is much cheaper than
    // assigning an expression entry by entry, and keeps the pattern the analysis matches.
    if (neumann) {
        in.Neumann = laplacian;
        in.Neumann.coeffs() *= t;
        in.Neumann.diagonal() += Eigen::Map<const Eigen::VectorXd>(area, n);
    }
    if (dirichlet) {
        in.Dirichlet = laplacian;
        in.Dirichlet.coeffs() *= t;
        for (Eigen::Index i = 0; i < n; ++i) {
            const bool bi = boundary->GetValue(i) != 0;
            for (SparseMatrix::InnerIterator it(in.Dirichlet, i); it; ++it) {
                if (it.row() == i) {
                    // A point in no triangle has no area: a unit diagonal keeps it decoupled.
                    it.valueRef() = bi ? (area[i] > 0.0 ? area[i] : 1.0) : area[i] + it.value();
                } else if (bi || boundary->GetValue(it.row()) != 0) {
                    it.valueRef() = 0.0;
                }
            }
        }
    }

    // All three matrices store the Laplacian's entries: one ordering and symbolic analysis
    // serves them all. Then the factorisations are independent: run them side by side.
    bool okL = true, okN = true, okD = true;
    std::atomic<bool> outOfMemory{false};
    std::shared_ptr<const Internals::Factorisation::Analysis> analysis;
    if (Internals::Factorisation::PrefersSupernodal(n)) {
        try {
            analysis = Internals::Factorisation::Analyse(laplacian);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            okL = false;
        }
    }
    if (okL) // short of memory for the analysis, the factorisations are not tried
    {
#pragma omp parallel sections
        {
#pragma omp section
            okL = Factorise(in.LaplacianFactor, laplacian, analysis.get(), outOfMemory);
#pragma omp section
            okN = !neumann || Factorise(in.NeumannFactor, in.Neumann, analysis.get(), outOfMemory);
#pragma omp section
            okD = !dirichlet || Factorise(in.DirichletFactor, in.Dirichlet, analysis.get(), outOfMemory);
        }
    }
    if (!okL || !okN || !okD) {
        std::ostringstream msg;
        msg << "The factorisation of the "
            << (!okL   ? "Laplacian"
                : !okN ? "Neumann heat matrix"
                       : "Dirichlet heat matrix")
            << " of a surface of " << n
            << " points failed: " << (outOfMemory ? "out of memory." : "the surface is probably degenerate.");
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
    const HeatProblem problem = MakeProblem(*this->Internal, this->BoundaryConditionBlend, this->Laplacian);
    const Eigen::Index n = problem.NumberOfPoints;
    // `phi` holds one distance function with a stride: phi[w * j] is its value at point j.
    if (sources.empty()) {
        // All pairs: row i from the solve of point i (rows of different solves need not be
        // exactly symmetric).
        std::vector<vtkIdType> all(n);
        std::iota(all.begin(), all.end(), vtkIdType(0));
        auto store = [&d, n](vtkIdType i, const double* phi, int stride) {
            const double c = phi[stride * i];
            for (Eigen::Index j = 0; j < n; ++j) {
                d(i, j) = std::abs(phi[stride * j] - c);
            }
        };
        SolveAllSources(problem, all, store);
        return true;
    }

    const auto s = static_cast<Eigen::Index>(sources.size());
    const bool square = d.rows() == s;
    auto store = [&d, &sources, square, s, n](vtkIdType k, const double* phi, int stride) {
        const double c = phi[stride * sources[k]];
        if (square) {
            // Each pair comes from the solve of its smaller index, so the matrix is symmetric.
            for (Eigen::Index j = k; j < s; ++j) {
                d(k, j) = d(j, k) = std::abs(phi[stride * sources[j]] - c);
            }
        } else {
            double* column = d.col(k).data();
            for (Eigen::Index j = 0; j < n; ++j) {
                column[j] = std::abs(phi[stride * j] - c);
            }
        }
    };
    SolveAllSources(problem, sources, store);
    return true;
}

bool vtkSurfaceDistance::ComputeHeatMap(const std::vector<vtkIdType>& sources, double* map)
{
    const HeatProblem problem = MakeProblem(*this->Internal, this->BoundaryConditionBlend, this->Laplacian);
    HeatWork w(problem.NumberOfPoints, 1, problem.Blended(), this->Internal->MapWork);
    // Every source heats the one column; duplicates count once.
    problem.Solve<1>(sources.data(), static_cast<int>(sources.size()), true, w);
    const auto phi = Eigen::Map<const Eigen::VectorXd>(w.Heat, problem.NumberOfPoints);
    if (!phi.allFinite()) {
        return this->Fail("The heat-method distances are not finite: the surface is probably degenerate.");
    }
    const double smallest = phi.minCoeff();
    Eigen::Map<Eigen::VectorXd>(map, phi.size()) = phi.array() - smallest;
    return true;
}
