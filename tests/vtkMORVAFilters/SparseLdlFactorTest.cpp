#include "TestSurfaces.h"
#include "vtkMORVAFilters/vtkLaplacianPolyData.h"
#include "vtkMORVAFilters/vtkSurfaceDistanceInternals.h"

#include <vtkDoubleArray.h>
#include <vtkPointData.h>

#include <gtest/gtest.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <dlfcn.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using morva::filters::detail::FactorPanel;
using morva::filters::detail::SparseLdlFactor;
using Method = SparseLdlFactor::Method;
using SparseMatrix = SparseLdlFactor::SparseMatrix;

namespace {

// shift * I + the graph Laplacian of a g x g grid with both diagonals (triangles), lower
// triangle only, as the heat matrices are stored. A negative shift makes it indefinite.
SparseMatrix gridMatrix(int g, double shift)
{
    std::vector<Eigen::Triplet<double>> entries;
    const auto id = [g](int r, int c) { return r * g + c; };
    std::vector<double> degree(static_cast<std::size_t>(g) * g, 0.0);
    for (int r = 0; r < g; ++r)
        for (int c = 0; c < g; ++c)
            for (const auto& step : {std::pair<int, int>{0, 1}, {1, 0}, {1, 1}}) {
                const int r2 = r + step.first, c2 = c + step.second;
                if (r2 >= g || c2 >= g)
                    continue;
                const double w = 0.5 + 0.1 * ((r * 7 + c * 3) % 5); // uneven weights
                entries.emplace_back(id(r2, c2), id(r, c), -w);
                degree[id(r, c)] += w;
                degree[id(r2, c2)] += w;
            }
    for (int i = 0; i < g * g; ++i)
        entries.emplace_back(i, i, degree[i] + shift);
    SparseMatrix m(g * g, g * g);
    m.setFromTriplets(entries.begin(), entries.end());
    return m;
}

// x = A^-1 b through the panel solve, for W right-hand sides at once.
template <int W>
Eigen::MatrixXd panelSolve(const SparseLdlFactor& factor, const Eigen::MatrixXd& b)
{
    const FactorPanel panel(factor);
    std::vector<double> y(static_cast<std::size_t>(b.rows()) * W, 0.0);
    for (Eigen::Index a = 0; a < b.rows(); ++a)
        for (int c = 0; c < W; ++c)
            y[W * panel.Permuted(a) + c] = b(a, c);
    panel.SolvePermuted<W>(y.data());
    Eigen::MatrixXd x(b.rows(), W);
    for (Eigen::Index a = 0; a < b.rows(); ++a)
        for (int c = 0; c < W; ++c)
            x(a, c) = y[W * panel.Permuted(a) + c];
    return x;
}

// The simplicial method, and the supernodal one where the build has it.
std::vector<Method> builtMethods()
{
    std::vector<Method> methods{Method::Simplicial};
    if (SparseLdlFactor::SupernodalAvailable())
        methods.push_back(Method::Supernodal);
    return methods;
}

// A wavy g x g patch of triangles (a surface with boundary); with `isolated`, one more point
// that lies in no triangle.
vtkSmartPointer<vtkPolyData> wavyPatch(int g, bool isolated)
{
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    for (int r = 0; r < g; ++r)
        for (int c = 0; c < g; ++c)
            points->InsertNextPoint(c, r + 0.3 * std::sin(0.7 * c), 0.5 * std::sin(0.31 * r) * std::cos(0.23 * c));
    if (isolated)
        points->InsertNextPoint(0.5 * g, 0.5 * g, 3.0);
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    for (int r = 0; r + 1 < g; ++r)
        for (int c = 0; c + 1 < g; ++c) {
            const vtkIdType a = r * g + c, b = a + 1, d = a + g, e = d + 1;
            const vtkIdType t1[3] = {a, b, e}, t2[3] = {a, e, d};
            polys->InsertNextCell(3, t1);
            polys->InsertNextCell(3, t2);
        }
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    surface->SetPoints(points);
    surface->SetPolys(polys);
    return surface;
}

// The lower triangles of a surface's Laplacian and of its heat matrix A + t L (t the squared
// mean edge length), as the heat method factorises them.
std::pair<SparseMatrix, SparseMatrix> surfaceMatrices(vtkPolyData* surface)
{
    auto laplacian = vtkSmartPointer<vtkLaplacianPolyData>::New();
    laplacian->SetSurface(surface);
    const SparseMatrix l = *laplacian->GetLaplacian(false);
    const double h = laplacian->GetMeanEdgeLength();
    SparseMatrix heat = h * h * l;
    const double* area =
        vtkDoubleArray::SafeDownCast(laplacian->GetPointData()->GetArray(morva::filters::PointAreasArrayName))
            ->GetPointer(0);
    heat.diagonal() += Eigen::Map<const Eigen::VectorXd>(area, heat.rows());
    return {l, heat};
}

} // namespace

// The supernodal factorisation and CHOLMOD's own numeric one, over one analysis, give the same
// factor up to rounding, entry for entry, and the same solutions: on surface matrices with and
// without boundary, with a point in no triangle, with blocks small and large (the factor's
// root supernodes are a few dozen columns wide).
TEST(SparseLdlFactor, SupernodalFactorMatchesCholmods)
{
    if (!SparseLdlFactor::SupernodalAvailable()) {
        GTEST_SKIP() << "no supernodal method in this build";
    }
    struct Case
    {
        const char* what;
        vtkSmartPointer<vtkPolyData> surface;
    };
    const Case cases[] = {
        {"closed sphere", morva::testing::MakeIcosphere(16)},
        {"patch with boundary", wavyPatch(64, false)},
        {"patch with an isolated point", wavyPatch(40, true)},
    };
    for (const Case& c : cases) {
        const auto matrices = surfaceMatrices(c.surface);
        const auto analysis = SparseLdlFactor::Analyse(matrices.first);
        ASSERT_NE(analysis, nullptr);
        for (const SparseMatrix* lower : {&matrices.first, &matrices.second}) {
            SCOPED_TRACE(std::string(c.what) + (lower == &matrices.first ? ", Laplacian" : ", heat matrix"));
            SparseLdlFactor own, reference;
            ASSERT_TRUE(own.Compute(*lower, Method::Supernodal, analysis.get()));
            ASSERT_TRUE(reference.Compute(*lower, Method::SupernodalReference, analysis.get()));
            EXPECT_EQ(own.GetMethod(), Method::Supernodal);
            EXPECT_EQ(reference.GetMethod(), Method::SupernodalReference);
            const SparseLdlFactor::Supernodes& a = own.GetSupernodes();
            const SparseLdlFactor::Supernodes& b = reference.GetSupernodes();
            ASSERT_EQ(a.Count, b.Count);
            const int n = static_cast<int>(lower->rows());
            ASSERT_TRUE(std::equal(a.ValueStart, a.ValueStart + a.Count + 1, b.ValueStart));
            ASSERT_TRUE(std::equal(a.RowStart, a.RowStart + a.Count + 1, b.RowStart));
            ASSERT_TRUE(std::equal(a.Rows, a.Rows + b.RowStart[b.Count], b.Rows));
            int widest = 0;
            for (int k = 0; k < b.Count; ++k)
                widest = std::max(widest, b.FirstColumn[k + 1] - b.FirstColumn[k]);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(own.Permuted(i), reference.Permuted(i));
            const bool laplacian = lower == &matrices.first;
            // Entry for entry, each column against its diagonal, on the heat matrix: the Laplacian (a
            // graph Laplacian shifted by 1e-10) gets its last pivots from cancellation, which rounds
            // differently; its solutions are compared below.
            double worst = 0.0;
            for (int k = 0; k < b.Count; ++k) {
                const int rows = b.RowStart[k + 1] - b.RowStart[k];
                for (int j = 0; j < b.FirstColumn[k + 1] - b.FirstColumn[k]; ++j) {
                    const std::size_t start =
                        static_cast<std::size_t>(b.ValueStart[k]) + static_cast<std::size_t>(j) * rows;
                    for (int i = j; i < rows; ++i)
                        worst =
                            std::max(worst, std::abs(a.Values[start + i] - b.Values[start + i]) / b.Values[start + j]);
                }
            }
            EXPECT_LE(laplacian ? 0.0 : worst, 1e-12) << "widest supernode " << widest;

            // Solutions, the Laplacian's up to a constant on the points in triangles (its near null
            // space) for right-hand sides that sum to zero there, as the heat method's Poisson step
            // solves them; an isolated point is decoupled, its value exact.
            const SparseMatrix full = lower->selfadjointView<Eigen::Lower>();
            Eigen::VectorXd connected = Eigen::VectorXd::Zero(n);
            for (int j = 0; j < n; ++j)
                for (SparseMatrix::InnerIterator it(full, j); it; ++it)
                    connected(j) = it.row() != j ? 1.0 : connected(j);
            Eigen::MatrixXd rhs = Eigen::MatrixXd::Zero(n, 2);
            rhs(n / 3, 0) = 1.0;
            rhs(n / 5, 0) = -1.0;
            rhs.col(1).setLinSpaced(-1.0, 1.0);
            rhs.col(1) = rhs.col(1).cwiseProduct(connected);
            rhs.col(1) -= connected * (rhs.col(1).sum() / connected.sum());
            Eigen::MatrixXd u = panelSolve<2>(own, rhs);
            Eigen::MatrixXd v = panelSolve<2>(reference, rhs);
            for (int k = 0; k < 2; ++k) {
                if (laplacian) {
                    u.col(k) -= connected * (u.col(k).dot(connected) / connected.sum());
                    v.col(k) -= connected * (v.col(k).dot(connected) / connected.sum());
                }
                EXPECT_LE((u.col(k) - v.col(k)).cwiseAbs().maxCoeff(), 1e-12 * v.col(k).cwiseAbs().maxCoeff()) << k;
            }
        }
    }
}

// Both methods leave a factor the panel solves read the same way: the residual of every
// solution is at rounding level, sparse unit right-hand sides (the heat sources) included.
TEST(SparseLdlFactor, EveryMethodSolvesThroughThePanels)
{
    const SparseMatrix lower = gridMatrix(60, 0.01);
    const SparseMatrix full = lower.selfadjointView<Eigen::Lower>();
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(lower.rows(), 4);
    b(17, 0) = 1.0;
    b(1234, 1) = 1.0;
    b.col(2).setLinSpaced(-1.0, 2.0);
    b.col(3).setRandom();
    for (Method method : builtMethods()) {
        SCOPED_TRACE(static_cast<int>(method));
        SparseLdlFactor factor;
        ASSERT_TRUE(factor.Compute(lower, method));
        EXPECT_EQ(factor.GetMethod(), method);
        EXPECT_EQ(factor.GetSize(), lower.rows());
        const Eigen::MatrixXd x = panelSolve<4>(factor, b);
        const Eigen::MatrixXd residual = full * x - b;
        for (int c = 0; c < 4; ++c)
            EXPECT_LE(residual.col(c).cwiseAbs().maxCoeff(), 1e-12 * (full * x.col(c)).cwiseAbs().maxCoeff()) << c;
        EXPECT_TRUE(panelSolve<1>(factor, b.col(3)).isApprox(x.col(3), 1e-12));
    }
}

// Every panel width solves alike, column for column, with both methods: for the supernodal
// factor this runs the loops over a supernode's columns four at a time and the rest, below its
// own rows and inside its diagonal block, against the single right-hand side.
TEST(SparseLdlFactor, EveryPanelWidthSolvesAlike)
{
    const SparseMatrix lower = gridMatrix(45, 0.02);
    const SparseMatrix full = lower.selfadjointView<Eigen::Lower>();
    Eigen::MatrixXd b = Eigen::MatrixXd::Random(lower.rows(), 8);
    b.col(1).setZero();
    b(1000, 1) = 1.0;   // a heat source
    b.col(6).setZero(); // a cold column beside warm ones
    for (Method method : builtMethods()) {
        SCOPED_TRACE(static_cast<int>(method));
        SparseLdlFactor factor;
        ASSERT_TRUE(factor.Compute(lower, method));
        if (method == Method::Supernodal) {
            const SparseLdlFactor::Supernodes& s = factor.GetSupernodes();
            int widest = 0;
            for (int k = 0; k < s.Count; ++k)
                widest = std::max(widest, s.FirstColumn[k + 1] - s.FirstColumn[k]);
            ASSERT_GE(widest, 9) << "the fixture must have supernodes wider than two blocks of four";
        }
        const Eigen::MatrixXd x = panelSolve<8>(factor, b);
        for (int c = 0; c < 8; ++c) {
            const Eigen::VectorXd residual = full * x.col(c) - b.col(c);
            EXPECT_LE(residual.cwiseAbs().maxCoeff(), 1e-12 * std::max(1.0, b.col(c).cwiseAbs().maxCoeff())) << c;
            EXPECT_TRUE(panelSolve<1>(factor, b.col(c)).isApprox(x.col(c), 1e-12) || x.col(c).isZero()) << c;
        }
        EXPECT_TRUE(x.col(6).isZero());
        EXPECT_TRUE(panelSolve<2>(factor, b.leftCols(2)).isApprox(x.leftCols(2), 1e-12));
        EXPECT_TRUE(panelSolve<4>(factor, b.rightCols(4)).isApprox(x.rightCols(4), 1e-12));
    }
}

// One analysis serves every matrix storing the same entries (the heat method's matrices); one
// made for another pattern is not used: the factorisation then analyses its own.
TEST(SparseLdlFactor, OneAnalysisServesEveryMatrixOfItsPattern)
{
    if (!SparseLdlFactor::SupernodalAvailable()) {
        EXPECT_EQ(SparseLdlFactor::Analyse(gridMatrix(10, 0.01)), nullptr) << "no supernodal method in this build";
        return;
    }
    // The last has the first's size and entry count but its points in reverse order: another
    // pattern, which must get an analysis of its own.
    const SparseMatrix grid = gridMatrix(40, 0.01);
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> reverse(grid.rows());
    for (int i = 0; i < grid.rows(); ++i)
        reverse.indices()(i) = static_cast<int>(grid.rows()) - 1 - i;
    SparseMatrix reversed(grid.rows(), grid.cols());
    reversed.selfadjointView<Eigen::Lower>() = grid.selfadjointView<Eigen::Lower>().twistedBy(reverse);
    ASSERT_EQ(reversed.nonZeros(), grid.nonZeros());
    const SparseMatrix matrices[] = {grid, gridMatrix(40, 3.0), gridMatrix(30, 0.01), reversed};
    const auto analysis = SparseLdlFactor::Analyse(matrices[0]);
    ASSERT_NE(analysis, nullptr);
    for (const SparseMatrix& lower : matrices) {
        SCOPED_TRACE(lower.rows());
        SparseLdlFactor factor;
        ASSERT_TRUE(factor.Compute(lower, Method::Supernodal, analysis.get()));
        Eigen::MatrixXd b = Eigen::MatrixXd::Zero(lower.rows(), 1);
        b(7, 0) = 1.0;
        const Eigen::MatrixXd x = panelSolve<1>(factor, b);
        const SparseMatrix full = lower.selfadjointView<Eigen::Lower>();
        EXPECT_LE((full * x - b).cwiseAbs().maxCoeff(), 1e-12 * x.cwiseAbs().maxCoeff());
    }
    EXPECT_EQ(SparseLdlFactor::Analyse(SparseMatrix(3, 4)), nullptr);
}

// The simplicial factor is Eigen's simplicial LDLT bit for bit (the spectral distances are
// sensitive to the last bit of every solve): the same ordering, entries and pivots, on definite and
// indefinite matrices, a surface's Laplacian with a point in no triangle included; a zero pivot
// fails both.
TEST(SparseLdlFactor, SimplicialFactorIsEigensBitForBit)
{
    SparseMatrix singular = gridMatrix(6, 0.0);
    singular.coeffRef(0, 0) = 0.0;
    for (int c = 1; c < singular.cols(); ++c)
        for (SparseMatrix::InnerIterator it(singular, c); it; ++it)
            it.valueRef() = 0.0; // only the first column couples: its pivot is zero
    const struct
    {
        const char* name;
        SparseMatrix lower;
    } cases[] = {
        {"definite grid", gridMatrix(40, 0.25)},
        {"indefinite grid", gridMatrix(30, -1.37)},
        {"surface Laplacian", surfaceMatrices(wavyPatch(40, true)).first},
        {"zero pivot", singular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> eigen(c.lower);
        SparseLdlFactor factor;
        const bool ok = factor.Compute(c.lower, Method::Simplicial);
        ASSERT_EQ(ok, eigen.info() == Eigen::Success);
        if (!ok)
            continue;
        const SparseMatrix& l = eigen.matrixL().nestedExpression();
        const int n = factor.GetSize();
        ASSERT_EQ(factor.GetNumberOfNonZeros(), static_cast<std::size_t>(l.nonZeros()));
        EXPECT_TRUE(std::equal(l.outerIndexPtr(), l.outerIndexPtr() + n + 1, factor.Outer()));
        EXPECT_TRUE(std::equal(l.innerIndexPtr(), l.innerIndexPtr() + l.nonZeros(), factor.Inner()));
        EXPECT_TRUE(std::equal(l.valuePtr(), l.valuePtr() + l.nonZeros(), factor.Entries()));
        int samePivots = 0, samePlaces = 0;
        for (int j = 0; j < n; ++j) {
            samePivots += factor.InverseDiagonal()[j] == 1.0 / eigen.vectorD()[j];
            samePlaces += factor.Permuted(j) == eigen.permutationP().indices()[j];
        }
        EXPECT_EQ(samePivots, n);
        EXPECT_EQ(samePlaces, n);
    }
}

// The supernodal Cholesky refuses what is not positive definite, and the factor is then
// empty; the simplicial LDLT takes an indefinite matrix (the spectral shifts need it).
TEST(SparseLdlFactor, SupernodalRefusesIndefiniteSimplicialTakesIt)
{
    const SparseMatrix indefinite = gridMatrix(30, -1.37);
    SparseLdlFactor factor;
    if (SparseLdlFactor::SupernodalAvailable()) {
        for (Method method : {Method::Supernodal, Method::SupernodalReference}) {
            EXPECT_FALSE(factor.Compute(indefinite, method));
            EXPECT_TRUE(factor.Empty());
        }
    } else {
        EXPECT_FALSE(factor.Compute(indefinite, Method::Supernodal)) << "no supernodal method in this build";
    }
    ASSERT_TRUE(factor.Compute(indefinite, Method::Simplicial));
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(indefinite.rows(), 1);
    b(5, 0) = 1.0;
    const Eigen::MatrixXd x = panelSolve<1>(factor, b);
    const SparseMatrix full = indefinite.selfadjointView<Eigen::Lower>();
    EXPECT_LE((full * x - b).cwiseAbs().maxCoeff(), 1e-12 * x.cwiseAbs().maxCoeff());
    EXPECT_FALSE(factor.Compute(SparseMatrix(3, 4)));
}

// Both supernodal factorisations refuse a matrix that is not positive definite wherever it
// shows: at an early pivot, only at the last one (the graph Laplacian's constant vector pushed
// below zero: the failure is in the widest block, the one the dense library routines factorise)
// or through a NaN; the factor is then empty.
TEST(SparseLdlFactor, SupernodalRefusesWhatIsNotPositiveDefinite)
{
    if (!SparseLdlFactor::SupernodalAvailable()) {
        GTEST_SKIP() << "no supernodal method in this build";
    }
    SparseMatrix withNan = gridMatrix(40, 0.01);
    withNan.coeffRef(700, 699) = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        SparseMatrix lower;
    };
    const Case cases[] = {
        {"early pivot", gridMatrix(40, -1.37)},
        {"last pivot", gridMatrix(40, -1e-3)},
        {"NaN entry", withNan},
    };
    for (const Case& c : cases) {
        for (Method method : {Method::Supernodal, Method::SupernodalReference}) {
            SCOPED_TRACE(std::string(c.what) + (method == Method::Supernodal ? "" : ", reference"));
            SparseLdlFactor factor;
            EXPECT_FALSE(factor.Compute(c.lower, method));
            EXPECT_TRUE(factor.Empty());
        }
    }
}

// The automatic choice: the supernodal factorisation on large definite matrices (when in the
// build), the simplicial one below its size and wherever the supernodal one fails; the
// process-wide thread settings held during the supernodal one are given back.
TEST(SparseLdlFactor, AutomaticChoiceBySizeAndDefiniteness)
{
    const int large = 150; // 22500 rows, above the supernodal threshold
    ASSERT_GE(large * large, SparseLdlFactor::kSupernodalRows);
    struct Case
    {
        const char* what;
        int g;
        double shift;
        Method expected;
    };
    const Method big = SparseLdlFactor::SupernodalAvailable() ? Method::Supernodal : Method::Simplicial;
    const Case cases[] = {
        {"small definite", 40, 0.01, Method::Simplicial},
        {"large definite", large, 0.01, big},
        {"large indefinite", large, -1.37, Method::Simplicial},
    };
    const int levels = omp_get_max_active_levels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SparseMatrix lower = gridMatrix(c.g, c.shift);
        SparseLdlFactor factor;
        ASSERT_TRUE(factor.Compute(lower, Method::Automatic));
        EXPECT_EQ(factor.GetMethod(), c.expected);
        EXPECT_EQ(omp_get_max_active_levels(), levels);
        Eigen::MatrixXd b = Eigen::MatrixXd::Zero(lower.rows(), 1);
        b(c.g + 3, 0) = 1.0;
        const Eigen::MatrixXd x = panelSolve<1>(factor, b);
        const SparseMatrix full = lower.selfadjointView<Eigen::Lower>();
        // Relative to |A| |x|: the indefinite factor, without pivoting, grows more than the definite ones.
        const Eigen::VectorXd rowSums = full.cwiseAbs() * Eigen::VectorXd::Ones(full.cols());
        EXPECT_LE((full * x - b).cwiseAbs().maxCoeff(), 1e-11 * rowSums.maxCoeff() * x.cwiseAbs().maxCoeff());
    }
}

// Supernodal factorisations on several threads at once (as the heat method runs them): every thread
// finds its own OpenMP nesting limit as it set it after each of its factorisations, whichever
// thread began or ended first.
TEST(SparseLdlFactor, FactorisationsSideBySideGiveEachThreadItsNestingBack)
{
    if (!SparseLdlFactor::SupernodalAvailable()) {
        GTEST_SKIP() << "no supernodal method in this build";
    }
    const SparseMatrix lower = gridMatrix(100, 0.01);
    const int threads = 4, rounds = 4;
    std::vector<int> wrong(threads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            const int own = 2 + t; // a limit of its own, told apart from the others'
            omp_set_max_active_levels(own);
            ++ready;
            while (ready < threads) {
                std::this_thread::yield();
            }
            for (int r = 0; r < rounds; ++r) {
                SparseLdlFactor factor;
                if (!factor.Compute(lower, Method::Supernodal) || omp_get_max_active_levels() != own) {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& t : pool) {
        t.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

// OpenBLAS's thread count, held to one during a supernodal factorisation, is given back after it;
// a count set by someone else meanwhile is kept, not overwritten by the one found before.
TEST(SparseLdlFactor, BlasThreadsSetDuringAFactorisationAreKept)
{
    using Get = int (*)();
    using Set = void (*)(int);
    const auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    const auto set = reinterpret_cast<Set>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    if (!SparseLdlFactor::SupernodalAvailable() || get == nullptr || set == nullptr) {
        GTEST_SKIP() << "no supernodal method or no OpenBLAS in this process";
    }
    const int before = get();
    const SparseMatrix lower = gridMatrix(300, 0.01);
    struct Case
    {
        const char* what;
        int meanwhile; // the count set while the factorisation runs; 0: none
        int after;
    };
    const Case cases[] = {
        {"nothing set meanwhile", 0, 4},
        {"a count set meanwhile", 3, 3},
    };
    // The factorisation on a thread of its own; this one sets the count once it sees it held. A
    // machine busy enough to keep this thread from looking meanwhile has it tried again.
    const auto attempt = [&](int meanwhile, bool& held) {
        set(4);
        std::atomic<bool> done{false};
        bool factorised = false;
        std::thread factorisation([&] {
            SparseLdlFactor factor;
            factorised = factor.Compute(lower, Method::Supernodal);
            done = true;
        });
        held = false;
        while (!done && !(held = get() == 1)) {
            std::this_thread::yield();
        }
        if (held && meanwhile != 0) {
            set(meanwhile);
        }
        factorisation.join();
        return factorised;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool held = false;
        for (int tries = 0; tries < 5 && !held; ++tries) {
            ASSERT_TRUE(attempt(c.meanwhile, held));
        }
        ASSERT_TRUE(held) << "the BLAS was never seen held to one thread";
        EXPECT_EQ(get(), c.after);
    }
    set(before);
}
