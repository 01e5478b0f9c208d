#include "TestSurfaces.h"
#include "vtkMORVAFilters/HeatDivergence.h"
#include "vtkMORVAFilters/vtkLaplacianPolyData.h"
#include "vtkMORVAFilters/vtkMORVAFiltersArrayNames.h"

#include <vtkCellData.h>
#include <vtkDoubleArray.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using morva::filters::detail::HeatDivergence;

namespace {

struct Fixture
{
    Fixture()
    {
        sphere = morva::testing::MakeIcosphere(6);
        laplacian->SetSurface(sphere);
        laplacian->GetLaplacian(false);
        surface.Triangles = laplacian->GetTriangleIds().data();
        surface.NumberOfTriangles = laplacian->GetNumberOfTriangles();
        surface.EdgeNormals =
            vtkDoubleArray::SafeDownCast(laplacian->GetCellData()->GetArray(morva::filters::EdgeNormalsArrayName))
                ->GetPointer(0);
        surface.WeightedEdges =
            vtkDoubleArray::SafeDownCast(laplacian->GetCellData()->GetArray(morva::filters::WeightedEdgesArrayName))
                ->GetPointer(0);
    }

    // Heat falling off from point 0 (over 12 orders of magnitude at the default rate), times `scale`.
    std::vector<double> heat(double scale, double rate = 9.0) const
    {
        double s[3];
        sphere->GetPoint(0, s);
        std::vector<double> u(sphere->GetNumberOfPoints());
        for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); ++i) {
            double p[3];
            sphere->GetPoint(i, p);
            u[i] = scale * std::exp(-rate * morva::testing::GreatCircle(p, s));
        }
        return u;
    }

    std::vector<double> divergence(const std::vector<double>& u) const
    {
        std::vector<double> div(u.size(), 0.0);
        HeatDivergence::Add<1>(surface, u.data(), div.data());
        return div;
    }

    vtkSmartPointer<vtkPolyData> sphere;
    vtkNew<vtkLaplacianPolyData> laplacian;
    HeatDivergence::Surface surface;
};

double largest(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

} // namespace

// Only the direction of the heat gradient counts: far from the source the heat is tiny (its
// squares underflow below 1e-154, its reciprocal overflows when subnormal), and every triangle
// must still add what it adds where the heat is large.
TEST(HeatDivergence, TheScaleOfTheHeatDoesNotMatter)
{
    const Fixture f;
    struct Case
    {
        double scale, rate, tolerance; // relative to the largest value
    };
    // Subnormal heat keeps fewer digits: it falls off less there, to stay above the smallest.
    const double subnormal = 0x1p-1040;
    for (const Case c : {Case{1e300, 9.0, 1e-12}, Case{1e-160, 9.0, 1e-12}, Case{1e-200, 9.0, 1e-12},
                         Case{1e-295, 9.0, 1e-12}, Case{subnormal, 0.5, 1e-6}}) {
        SCOPED_TRACE(c.scale);
        const std::vector<double> reference = f.divergence(f.heat(1.0, c.rate));
        ASSERT_GT(largest(reference), 0.0);
        const std::vector<double> div = f.divergence(f.heat(c.scale, c.rate));
        double difference = 0.0;
        for (std::size_t i = 0; i < div.size(); ++i)
            difference = std::max(difference, std::abs(div[i] - reference[i]));
        EXPECT_LE(difference, c.tolerance * largest(reference));
    }
}

// Triangles whose heat is all zero or not a number add nothing; the others add as before.
TEST(HeatDivergence, TrianglesWithoutHeatAddNothing)
{
    const Fixture f;
    const std::vector<double> zero = f.divergence(std::vector<double>(f.sphere->GetNumberOfPoints(), 0.0));
    EXPECT_EQ(largest(zero), 0.0);

    std::vector<double> u = f.heat(1.0);
    const std::vector<double> reference = f.divergence(u);
    u[5] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> div = f.divergence(u);
    int changed = 0;
    for (std::size_t i = 0; i < div.size(); ++i) {
        ASSERT_TRUE(std::isfinite(div[i])) << i;
        changed += div[i] != reference[i];
    }
    EXPECT_GT(changed, 0);
    EXPECT_LE(changed, 7); // point 5 and its neighbours only
}
