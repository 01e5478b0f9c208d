#include "TestSurfaces.h"
#include "sparsefactor/FactorPanel.h"
#include "sparsefactor/SparseLdlFactor.h"
#include "vtkMORVAFilters/vtkLaplacianPolyData.h"
#include "vtkMORVAFilters/vtkMORVAFiltersArrayNames.h"

#include <vtkDoubleArray.h>
#include <vtkPointData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using morva::filters::detail::FactorPanel;
using morva::filters::detail::SparseLdlFactor;

namespace {

// The heat matrix A + t L of an icosphere, lower triangle, as the heat method factorises it.
SparseLdlFactor::SparseMatrix heatMatrix(int frequency)
{
    auto laplacian = vtkSmartPointer<vtkLaplacianPolyData>::New();
    laplacian->SetSurface(morva::testing::MakeIcosphere(frequency));
    SparseLdlFactor::SparseMatrix heat = *laplacian->GetLaplacian(false);
    const double h = laplacian->GetMeanEdgeLength();
    heat *= h * h;
    const double* area =
        vtkDoubleArray::SafeDownCast(laplacian->GetPointData()->GetArray(morva::filters::PointAreasArrayName))
            ->GetPointer(0);
    heat.diagonal() += Eigen::Map<const Eigen::VectorXd>(area, heat.rows());
    return heat;
}

// Solves the unit right-hand sides at the permuted rows `rows` (row k in column k % W, or all in
// column 0 when `merged`) with the full solve and with the solve from those rows.
template <int W>
void expectSolvesFromRowsAlike(const FactorPanel& panel, int n, const std::vector<int>& rows, bool merged)
{
    std::vector<double> full(static_cast<std::size_t>(n) * W, 0.0);
    for (std::size_t k = 0; k < rows.size(); ++k)
        full[W * rows[k] + (merged ? 0 : k % W)] = 1.0;
    std::vector<double> from = full;
    panel.SolvePermuted<W>(full.data());
    panel.SolvePermutedFrom<W>(from.data(), rows.data(), static_cast<int>(rows.size()));
    EXPECT_EQ(std::memcmp(full.data(), from.data(), full.size() * sizeof(double)), 0);
    const std::size_t warm = merged ? 1 : std::min<std::size_t>(rows.size(), W);
    double smallest = 1.0;
    for (int a = 0; a < n; ++a)
        for (std::size_t c = 0; c < warm; ++c)
            smallest = std::min(smallest, std::abs(from[W * a + c]));
    EXPECT_GT(smallest, 0.0) << "the heat must reach every point";
}

} // namespace

// A solve from a few unit rows visits only their paths up the elimination tree in its forward
// sweep; its result is the full solve's, bit for bit: for rows in the first and the last
// supernode (the root), in one in between, for a set of rows heating one column together (a
// source map of several sources) and for rows in separate columns of a wide panel, sharing paths.
TEST(FactorPanel, ASolveFromItsSourcesIsTheFullSolve)
{
    const SparseLdlFactor::SparseMatrix heat = heatMatrix(16); // 2562 points
    for (auto method : {SparseLdlFactor::Method::Simplicial, SparseLdlFactor::Method::Supernodal}) {
        if (method == SparseLdlFactor::Method::Supernodal && !SparseLdlFactor::SupernodalAvailable())
            continue;
        SCOPED_TRACE(static_cast<int>(method));
        SparseLdlFactor factor;
        ASSERT_TRUE(factor.Compute(heat, method));
        const FactorPanel panel(factor);
        const int n = factor.GetSize();
        for (const std::vector<int>& rows : std::vector<std::vector<int>>{{0}, {n - 1}, {n / 3}}) {
            SCOPED_TRACE(rows.front());
            expectSolvesFromRowsAlike<1>(panel, n, rows, false);
        }
        const std::vector<int> several = {5, 17, n / 2, n / 2 + 1, n - 1, 900};
        expectSolvesFromRowsAlike<1>(panel, n, several, true);
        expectSolvesFromRowsAlike<8>(panel, n, several, false);
        expectSolvesFromRowsAlike<2>(panel, n, {3, 3}, false); // one source twice
    }
}
