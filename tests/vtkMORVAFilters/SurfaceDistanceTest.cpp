#include "TestSurfaces.h"
#include "vtkMORVAFilters/vtkLaplacianPolyData.h"
#include "vtkMORVAFilters/vtkSurfaceDistance.h"

#include <vtkBitArray.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkDoubleArray.h>
#include <vtkExecutive.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <sstream>

namespace {

using morva::filters::ChosenPointsArrayName;
using morva::filters::HeatDistanceMapArrayName;
using morva::testing::GreatCircle;
using morva::testing::JoinedSurfaces;
using morva::testing::MakeIcosphere;

// Swallows the filter's error events so that failures stay out of the test output.
struct ErrorSink
{
    explicit ErrorSink(vtkObject* object)
    {
        callback->SetCallback([](vtkObject*, unsigned long, void* clientData, void* callData) {
            static_cast<ErrorSink*>(clientData)->last = static_cast<const char*>(callData);
        });
        callback->SetClientData(this);
        object->AddObserver(vtkCommand::ErrorEvent, callback);
        if (auto* algorithm = vtkAlgorithm::SafeDownCast(object)) {
            // The executive's own "returned failure" report; its message is not recorded.
            algorithm->GetExecutive()->AddObserver(vtkCommand::ErrorEvent, quiet);
        }
    }
    vtkNew<vtkCallbackCommand> quiet;
    vtkNew<vtkCallbackCommand> callback;
    std::string last;
};

void Mark(vtkPolyData* surface, const std::vector<vtkIdType>& ids)
{
    auto bits = vtkSmartPointer<vtkBitArray>::New();
    bits->SetName(ChosenPointsArrayName);
    bits->SetNumberOfValues(surface->GetNumberOfPoints());
    bits->FillComponent(0, 0);
    for (vtkIdType id : ids) {
        bits->SetValue(id, 1);
    }
    surface->GetPointData()->AddArray(bits);
    surface->Modified();
}

vtkSmartPointer<vtkSurfaceDistance> MakeFilter(vtkPolyData* surface, int type, int mode)
{
    auto filter = vtkSmartPointer<vtkSurfaceDistance>::New();
    filter->SetInputData(surface);
    filter->SetDistanceType(type);
    filter->SetComputeMode(mode);
    return filter;
}

TEST(SurfaceDistance, HeatMatchesGreatCircleOnIcosphere)
{
    auto sphere = MakeIcosphere(24); // 5762 points
    const std::vector<vtkIdType> chosen = {0, 7, 100, 1234, 4000, 5761};
    Mark(sphere, chosen);
    auto filter = MakeFilter(sphere, vtkSurfaceDistance::HEAT, vtkSurfaceDistance::POINTS_TO_CHOSEN);
    filter->Update();
    ASSERT_EQ(filter->GetLastError(), "");
    const Eigen::MatrixXd& d = *filter->GetDistanceMatrix();
    ASSERT_EQ(d.rows(), sphere->GetNumberOfPoints());
    ASSERT_EQ(d.cols(), 6);

    double sumError = 0.0, maxError = 0.0;
    long count = 0;
    for (Eigen::Index b = 0; b < d.cols(); ++b) {
        double s[3];
        sphere->GetPoint(chosen[b], s);
        EXPECT_EQ(d(chosen[b], b), 0.0);
        for (Eigen::Index i = 0; i < d.rows(); ++i) {
            double p[3];
            sphere->GetPoint(i, p);
            const double exact = GreatCircle(p, s);
            if (exact < 0.2) // relative errors near the source say little
            {
                continue;
            }
            const double error = std::abs(d(i, b) - exact) / exact;
            sumError += error;
            maxError = std::max(maxError, error);
            ++count;
        }
    }
    EXPECT_LT(sumError / count, 0.02);
    EXPECT_LT(maxError, 0.05);
}

TEST(SurfaceDistance, HeatSolvesAgreeAcrossPanelWidthsAndThreads)
{
    // The sources are solved in panels whose width follows the sources per thread: every
    // width, and the short last panel, must give the same distances.
    auto sphere = MakeIcosphere(8);
    std::vector<vtkIdType> chosen;
    for (vtkIdType i = 0; i < 70; ++i) {
        chosen.push_back(9 * i);
    }
    Mark(sphere, chosen);
    Eigen::MatrixXd reference;
    const int saved = omp_get_max_threads();
    for (int threads : {1, 10, 20, 64}) // panels of 8, 4, 2 and 1
    {
        omp_set_num_threads(threads);
        auto filter = MakeFilter(sphere, vtkSurfaceDistance::HEAT, vtkSurfaceDistance::POINTS_TO_CHOSEN);
        filter->Update();
        ASSERT_EQ(filter->GetLastError(), "");
        const Eigen::MatrixXd& d = *filter->GetDistanceMatrix();
        ASSERT_EQ(d.cols(), 70);
        if (reference.size() == 0) {
            reference = d;
        }
        EXPECT_LT((d - reference).cwiseAbs().maxCoeff(), 1e-12) << threads << " threads";
    }
    omp_set_num_threads(saved);
}

TEST(SurfaceDistance, ComputeModeShapes)
{
    struct Case
    {
        int type, mode;
        bool marked;
        std::vector<vtkIdType> chosen;
        Eigen::Index rows, cols;
    };
    const Eigen::Index n = 162;
    const std::vector<Case> cases = {
        {vtkSurfaceDistance::HEAT, 0, false, {}, n, n},
        {vtkSurfaceDistance::HEAT, 2, false, {}, n, n}, // no marks: all pairs
        {vtkSurfaceDistance::HEAT, 2, true, {3, 9, 40}, 3, 3},
        {vtkSurfaceDistance::HEAT, 3, true, {3, 9, 40}, n, 3},
        {vtkSurfaceDistance::HEAT, 2, true, {}, 0, 0},
        {vtkSurfaceDistance::HEAT, 3, true, {}, n, 0},
        {vtkSurfaceDistance::SPECTRAL, 0, false, {}, n, n},
        {vtkSurfaceDistance::SPECTRAL, 2, true, {3, 9, 40}, 3, 3},
        {vtkSurfaceDistance::SPECTRAL_BLEND, 3, true, {3, 9, 40}, n, 3},
        {4, 3, true, {3, 9, 40}, n, 3},
    };
    for (const Case& c : cases) {
        std::ostringstream label;
        label << "type " << c.type << " mode " << c.mode << " marks " << c.chosen.size();
        auto sphere = MakeIcosphere(4);
        if (c.marked) {
            Mark(sphere, c.chosen);
        }
        auto filter = MakeFilter(sphere, c.type, c.mode);
        filter->Update();
        ASSERT_EQ(filter->GetLastError(), "") << label.str();
        const Eigen::MatrixXd& d = *filter->GetDistanceMatrix();
        EXPECT_EQ(d.rows(), c.rows) << label.str();
        EXPECT_EQ(d.cols(), c.cols) << label.str();
        EXPECT_TRUE(d.allFinite()) << label.str();
        EXPECT_GE(d.size() ? d.minCoeff() : 0.0, 0.0) << label.str();
        if (d.rows() == d.cols() && d.size()) {
            EXPECT_LT(d.diagonal().cwiseAbs().maxCoeff(), 1e-6) << label.str();
            if (c.type != vtkSurfaceDistance::HEAT || c.marked) {
                EXPECT_LT((d - d.transpose()).cwiseAbs().maxCoeff(), 1e-9) << label.str();
            }
            EXPECT_GT(d.maxCoeff(), 0.0) << label.str();
        }
        // The output is the triangulated input with the Laplacian's arrays.
        vtkPolyData* out = filter->GetOutput();
        EXPECT_EQ(out->GetNumberOfPoints(), n);
        EXPECT_NE(out->GetPointData()->GetArray(morva::filters::PointAreasArrayName), nullptr);
    }
}

TEST(SurfaceDistance, SourceMap)
{
    auto sphere = MakeIcosphere(8);
    vtkNew<vtkIdList> sources;
    sources->InsertNextId(10);
    sources->InsertNextId(10); // duplicates count once
    sources->InsertNextId(-3); // out of range: ignored
    sources->InsertNextId(500);
    auto filter = MakeFilter(sphere, vtkSurfaceDistance::HEAT, vtkSurfaceDistance::SOURCE_MAP);
    filter->SetSources(sources);
    filter->Update();
    ASSERT_EQ(filter->GetLastError(), "");
    auto* map = vtkDoubleArray::SafeDownCast(filter->GetOutput()->GetPointData()->GetArray(HeatDistanceMapArrayName));
    ASSERT_NE(map, nullptr);
    double s10[3], s500[3];
    sphere->GetPoint(10, s10);
    sphere->GetPoint(500, s500);
    double minimum = 1e300;
    for (vtkIdType i = 0; i < map->GetNumberOfTuples(); ++i) {
        double p[3];
        sphere->GetPoint(i, p);
        const double nearest = std::min(GreatCircle(p, s10), GreatCircle(p, s500));
        EXPECT_NEAR(map->GetValue(i), nearest, 0.1) << "point " << i;
        minimum = std::min(minimum, map->GetValue(i));
    }
    EXPECT_EQ(minimum, 0.0);

    // Spectral types take the first usable source only.
    filter->SetDistanceType(vtkSurfaceDistance::SPECTRAL);
    filter->Update();
    ASSERT_EQ(filter->GetLastError(), "");
    map = vtkDoubleArray::SafeDownCast(filter->GetOutput()->GetPointData()->GetArray(HeatDistanceMapArrayName));
    ASSERT_NE(map, nullptr);
    EXPECT_NEAR(map->GetValue(10), 0.0, 1e-6);
    EXPECT_GT(map->GetValue(500), 0.0);
}

TEST(SurfaceDistance, PrecomputationIsCachedPerSurfaceAndSetting)
{
    auto sphere = MakeIcosphere(6);
    Mark(sphere, {1, 2, 3});
    auto filter = MakeFilter(sphere, vtkSurfaceDistance::HEAT, vtkSurfaceDistance::CHOSEN_PAIRS);
    filter->Update();
    EXPECT_EQ(filter->GetNumberOfPrecomputations(), 1);
    filter->Modified();
    filter->Update();
    filter->SetComputeMode(vtkSurfaceDistance::POINTS_TO_CHOSEN);
    filter->Update();
    EXPECT_EQ(filter->GetDistanceMatrix()->cols(), 3);
    EXPECT_EQ(filter->GetNumberOfPrecomputations(), 1);

    // Marking other points modifies the input but not its geometry: still no recomputation.
    Mark(sphere, {4, 5});
    filter->Update();
    EXPECT_EQ(filter->GetDistanceMatrix()->cols(), 2);
    EXPECT_EQ(filter->GetNumberOfPrecomputations(), 1);

    filter->SetTimeStep(0.01);
    filter->Update();
    EXPECT_EQ(filter->GetNumberOfPrecomputations(), 2);
    filter->SetBoundaryConditionBlend(0.5); // needs the Dirichlet system too
    filter->Update();
    EXPECT_EQ(filter->GetNumberOfPrecomputations(), 3);

    // The spectral and heat caches live side by side.
    filter->SetDistanceType(vtkSurfaceDistance::SPECTRAL);
    filter->Update();
    filter->SetDistanceType(vtkSurfaceDistance::HEAT);
    filter->Update();
    EXPECT_EQ(filter->GetNumberOfPrecomputations(), 4);
    filter->SetDistanceType(vtkSurfaceDistance::SPECTRAL);
    filter->SetPrecision(2000.0);
    filter->Update();
    EXPECT_EQ(filter->GetNumberOfPrecomputations(), 5);

    sphere->GetPoints()->SetPoint(0, 0.0, 0.0, 1.01);
    sphere->GetPoints()->Modified();
    filter->Update();
    EXPECT_EQ(filter->GetNumberOfPrecomputations(), 6);
}

// The sources enter only the per-query step, so a new source list keeps the precomputation, and the
// distances are those of a filter that starts afresh with that list.
TEST(SurfaceDistance, NewSourcesKeepThePrecomputationAndMatchAFreshFilter)
{
    auto sphere = MakeIcosphere(6);
    const auto sourceMap = [&](vtkSurfaceDistance* filter, std::vector<vtkIdType> ids) {
        vtkNew<vtkIdList> sources;
        for (vtkIdType id : ids) {
            sources->InsertNextId(id);
        }
        filter->SetSources(sources);
        filter->Update();
        EXPECT_EQ(filter->GetLastError(), "");
        auto* map =
            vtkDoubleArray::SafeDownCast(filter->GetOutput()->GetPointData()->GetArray(HeatDistanceMapArrayName));
        std::vector<double> values;
        if (map) {
            values.assign(map->GetPointer(0), map->GetPointer(0) + map->GetNumberOfTuples());
        }
        filter->SetSources(nullptr);
        return values;
    };
    for (int type : {int(vtkSurfaceDistance::HEAT), int(vtkSurfaceDistance::SPECTRAL)}) {
        auto reused = MakeFilter(sphere, type, vtkSurfaceDistance::SOURCE_MAP);
        sourceMap(reused, {3, 17});
        const std::vector<double> second = sourceMap(reused, {40, 5});
        EXPECT_EQ(reused->GetNumberOfPrecomputations(), 1) << "type " << type;

        auto fresh = MakeFilter(sphere, type, vtkSurfaceDistance::SOURCE_MAP);
        const std::vector<double> expected = sourceMap(fresh, {40, 5});
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(second, expected) << "type " << type;
    }
}

TEST(SurfaceDistance, TimeStepRule)
{
    auto sphere = MakeIcosphere(6);
    auto filter = MakeFilter(sphere, vtkSurfaceDistance::HEAT, vtkSurfaceDistance::ALL_PAIRS);
    filter->Update();
    const double h = filter->GetLaplacianPolyData()->GetMeanEdgeLength();
    EXPECT_DOUBLE_EQ(filter->GetEffectiveTimeStep(), h * h);
    filter->SetTimeStep(0.5);
    filter->Update();
    EXPECT_EQ(filter->GetEffectiveTimeStep(), 0.5);
    filter->SetTimeStep(-1.0);
    filter->Update();
    EXPECT_EQ(filter->GetEffectiveTimeStep(), 0.5);        // kept until the input changes
    filter->SetDistanceType(vtkSurfaceDistance::SPECTRAL); // a run of the other method keeps it too
    filter->Update();
    filter->SetDistanceType(vtkSurfaceDistance::HEAT);
    filter->Update();
    EXPECT_EQ(filter->GetEffectiveTimeStep(), 0.5);
    // A modified input, even with the same geometry, takes the automatic step again.
    sphere->GetPoints()->Modified();
    filter->Update();
    EXPECT_DOUBLE_EQ(filter->GetEffectiveTimeStep(), h * h);
    // So does a replaced input.
    filter->SetTimeStep(0.5);
    filter->Update();
    filter->SetTimeStep(-1.0);
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(sphere);
    filter->SetInputData(copy);
    filter->Update();
    EXPECT_DOUBLE_EQ(filter->GetEffectiveTimeStep(), h * h);
    filter->SetInputData(sphere);
    for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); ++i) {
        double p[3];
        sphere->GetPoint(i, p);
        sphere->GetPoints()->SetPoint(i, 2.0 * p[0], 2.0 * p[1], 2.0 * p[2]);
    }
    sphere->GetPoints()->Modified();
    filter->Update();
    EXPECT_DOUBLE_EQ(filter->GetEffectiveTimeStep(), 4.0 * h * h);
}

TEST(SurfaceDistance, BoundaryConditionBlend)
{
    // Closed surface: no boundary point, every blend gives the same distances.
    auto sphere = MakeIcosphere(6);
    Mark(sphere, {0, 50, 200});
    auto filter = MakeFilter(sphere, vtkSurfaceDistance::HEAT, vtkSurfaceDistance::POINTS_TO_CHOSEN);
    filter->Update();
    const Eigen::MatrixXd neumann = *filter->GetDistanceMatrix();
    for (double blend : {0.5, 1.0, 3.0}) {
        filter->SetBoundaryConditionBlend(blend);
        filter->Update();
        ASSERT_EQ(filter->GetLastError(), "");
        EXPECT_LT((*filter->GetDistanceMatrix() - neumann).cwiseAbs().maxCoeff(), 1e-9) << blend;
    }

    // Open plate: the boundary conditions differ; the blend lies between them.
    auto plane = vtkSmartPointer<vtkPlaneSource>::New();
    plane->SetResolution(20, 20);
    plane->Update();
    vtkSmartPointer<vtkPolyData> plate = plane->GetOutput();
    Mark(plate, {0, 220, 440});
    filter->SetInputData(plate);
    Eigen::MatrixXd result[3];
    const double blends[3] = {0.0, 1.0, 0.5};
    for (int k = 0; k < 3; ++k) {
        filter->SetBoundaryConditionBlend(blends[k]);
        filter->Update();
        ASSERT_EQ(filter->GetLastError(), "");
        result[k] = *filter->GetDistanceMatrix();
        EXPECT_TRUE(result[k].allFinite());
    }
    EXPECT_GT((result[0] - result[1]).cwiseAbs().maxCoeff(), 1e-3);
    // The centre-to-corner distance of the unit plate is about sqrt(0.5).
    EXPECT_NEAR(result[0](0, 1), std::sqrt(0.5), 0.05);
}

TEST(SurfaceDistance, Errors)
{
    // No triangles: only lines.
    {
        auto surface = MakeIcosphere(2);
        auto lines = vtkSmartPointer<vtkCellArray>::New();
        const vtkIdType line[2] = {0, 1};
        lines->InsertNextCell(2, line);
        surface->SetPolys(vtkSmartPointer<vtkCellArray>::New());
        surface->SetLines(lines);
        for (int type : {vtkSurfaceDistance::SPECTRAL, vtkSurfaceDistance::HEAT}) {
            auto filter = MakeFilter(surface, type, vtkSurfaceDistance::ALL_PAIRS);
            ErrorSink sink(filter);
            filter->Update();
            EXPECT_EQ(filter->GetLastError(), "The input surface has no triangles: surface distances are undefined.");
            EXPECT_EQ(sink.last.find("no triangles") != std::string::npos, true);
            EXPECT_EQ(filter->GetDistanceMatrix()->size(), 0);
        }
    }
    struct Case
    {
        const char* what;
        int f, type, mode;
        double precision;
        bool sources, badMarks;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"source map without sources", 4, vtkSurfaceDistance::HEAT, 1, 100, false, false,
         "ComputeForSource set to true, but no sources were specified, aborting."},
        {"too few points for the eigenpairs", 0, vtkSurfaceDistance::SPECTRAL, 0, 100, false, false,
         "Spectral distances need fewer eigenpairs than points"},
        {"precision beyond n squared", 4, vtkSurfaceDistance::SPECTRAL, 0, 162.0 * 162.0, false, false,
         "Spectral distances need fewer eigenpairs than points"},
        {"marks of another surface", 4, vtkSurfaceDistance::HEAT, 2, 100, false, true,
         "The point array \"_geodesic_chosenpoints\" has 10 tuples"},
    };
    for (const Case& c : cases) {
        vtkSmartPointer<vtkPolyData> surface;
        if (c.f > 0) {
            surface = MakeIcosphere(c.f);
        } else {
            auto plane = vtkSmartPointer<vtkPlaneSource>::New(); // 8 points
            plane->SetResolution(3, 1);
            plane->Update();
            surface = plane->GetOutput();
        }
        if (c.badMarks) {
            auto bits = vtkSmartPointer<vtkBitArray>::New();
            bits->SetName(ChosenPointsArrayName);
            bits->SetNumberOfValues(10);
            bits->FillComponent(0, 1);
            surface->GetPointData()->AddArray(bits);
        }
        auto filter = MakeFilter(surface, c.type, c.mode);
        filter->SetPrecision(c.precision);
        ErrorSink sink(filter);
        filter->Update();
        EXPECT_EQ(filter->GetLastError().rfind(c.message, 0), 0u) << c.what << ": " << filter->GetLastError();
        EXPECT_EQ(sink.last.find(c.message) != std::string::npos, true) << c.what;
        EXPECT_EQ(filter->GetDistanceMatrix()->size(), 0) << c.what;
    }

    // A source map whose ids all lie off the surface fails without adding the array.
    auto sphere = MakeIcosphere(4);
    vtkNew<vtkIdList> sources;
    sources->InsertNextId(100000);
    auto filter = MakeFilter(sphere, vtkSurfaceDistance::HEAT, vtkSurfaceDistance::SOURCE_MAP);
    filter->SetSources(sources);
    ErrorSink sink(filter);
    filter->Update();
    EXPECT_FALSE(filter->GetLastError().empty());
    EXPECT_EQ(filter->GetOutput()->GetPointData()->GetArray(HeatDistanceMapArrayName), nullptr);
}

TEST(SurfaceDistance, PrintSelfChecksTheMetric)
{
    auto sphere = MakeIcosphere(4);
    auto filter = MakeFilter(sphere, vtkSurfaceDistance::SPECTRAL, vtkSurfaceDistance::CHOSEN_PAIRS);
    std::ostringstream before;
    filter->Print(before);
    EXPECT_EQ(before.str().find("Distance metric check:"), std::string::npos);
    Mark(sphere, {1, 20, 70, 150});
    filter->Update();
    std::ostringstream after;
    filter->Print(after);
    EXPECT_NE(after.str().find("Distance metric check:\n# of points with non-zero distance to themselves: "),
              std::string::npos);
    EXPECT_NE(after.str().find("# of triangle inequality violations: "), std::string::npos);

    // No point marked: the 0 x 0 matrix of the run is checked too, with nothing to count.
    Mark(sphere, {});
    filter->Update();
    ASSERT_EQ(filter->GetDistanceMatrix()->size(), 0);
    std::ostringstream empty;
    filter->Print(empty);
    EXPECT_NE(empty.str().find("Distance metric check:\n"
                               "# of points with non-zero distance to themselves: 0\n"
                               "# of non-positive distances (for distinct points): 0\n"
                               "# of assymetric distances: 0\n"
                               "# of triangle inequality violations: 0\n"),
              std::string::npos)
        << empty.str();
}

} // namespace

// The spectral distances rest on the low eigenpairs of the cotangent Laplacian. On a unit
// sphere they approximate the Laplace-Beltrami eigenvalues l(l+1), each 2l+1 times, scaled by
// the area a vertex stands for: with 16 eigenpairs (the null one dropped) the filter must keep
// the full clusters l = 1, 2, 3 (3, 5 and 7 values near 2, 6 and 12). The icosahedral mesh
// splits the l = 3 cluster (3 + 4 values, about 8% apart), so there only its mean is close.
TEST(SurfaceDistance, SpectralEigenvaluesOfTheSphere)
{
    vtkSmartPointer<vtkPolyData> sphere = MakeIcosphere(12);
    const vtkIdType n = sphere->GetNumberOfPoints();
    auto filter = MakeFilter(sphere, vtkSurfaceDistance::SPECTRAL, vtkSurfaceDistance::CHOSEN_PAIRS);
    Mark(sphere, {0, 1});
    filter->SetPrecision(16.0 * static_cast<double>(n));
    filter->Update();
    ASSERT_TRUE(filter->GetLastError().empty()) << filter->GetLastError();
    Eigen::VectorXd values = filter->GetSpectralEigenValues().reverse();
    ASSERT_EQ(values.size(), 15);
    values *= static_cast<double>(n) / (4.0 * vtkMath::Pi()); // per unit vertex area
    const double spread[] = {0.02, 0.02, 0.1};
    Eigen::Index first = 0;
    for (int l = 1; l <= 3; ++l) {
        const double expected = l * (l + 1);
        const Eigen::VectorXd cluster = values.segment(first, 2 * l + 1);
        EXPECT_NEAR(cluster.mean(), expected, 0.015 * expected) << "l = " << l;
        EXPECT_NEAR(cluster.minCoeff(), expected, spread[l - 1] * expected) << "l = " << l;
        EXPECT_NEAR(cluster.maxCoeff(), expected, spread[l - 1] * expected) << "l = " << l;
        first += 2 * l + 1;
    }
}

namespace {

// Ellipsoids of distinct axes (no repeated eigenvalue, so the kept eigenvectors are
// unambiguous), as separate pieces of one surface side by side.
vtkSmartPointer<vtkPolyData> MakeEllipsoid(int f, double shift)
{
    vtkSmartPointer<vtkPolyData> surface = MakeIcosphere(f);
    vtkPoints* points = surface->GetPoints();
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
        double p[3];
        points->GetPoint(i, p);
        points->SetPoint(i, p[0] + shift, 1.3 * p[1], 1.7 * p[2]);
    }
    return surface;
}

} // namespace

// A surface of separate pieces (a body's skin is several shells) has one constant mode per
// piece. Those must not take the eigenpair budget: the points of every piece stay apart,
// at the distances the piece has alone, and points of different pieces are not at 0.
TEST(SurfaceDistance, SpectralDistancesOnSeparatePieces)
{
    // 642, 42 and 12 points: the small ones have the largest eigenvalues, and the smallest is
    // below the Lanczos iteration's size for the budget of 10 eigenpairs.
    const std::vector<vtkSmartPointer<vtkPolyData>> pieces = {MakeEllipsoid(8, 0.0), MakeEllipsoid(2, 5.0),
                                                              MakeEllipsoid(1, 10.0)};
    const std::vector<std::vector<vtkIdType>> marks = {{0, 100, 400}, {0, 5, 20, 37}, {0, 3, 6}};
    vtkSmartPointer<vtkPolyData> joined = JoinedSurfaces(pieces);
    std::vector<vtkIdType> all;
    std::vector<Eigen::Index> first;
    vtkIdType offset = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        first.push_back(static_cast<Eigen::Index>(all.size()));
        for (vtkIdType id : marks[p]) {
            all.push_back(id + offset);
        }
        offset += pieces[p]->GetNumberOfPoints();
        Mark(pieces[p], marks[p]);
    }
    Mark(joined, all);

    for (int type : {0, int(vtkSurfaceDistance::SPECTRAL), int(vtkSurfaceDistance::SPECTRAL_BLEND)}) {
        auto filter = MakeFilter(joined, type, vtkSurfaceDistance::CHOSEN_PAIRS);
        filter->Update();
        ASSERT_TRUE(filter->GetLastError().empty()) << filter->GetLastError();
        const Eigen::MatrixXd d = *filter->GetDistanceMatrix();
        ASSERT_EQ(d.rows(), static_cast<Eigen::Index>(all.size()));
        EXPECT_TRUE(d.allFinite());
        EXPECT_EQ(filter->GetSpectralEigenValues().size(), 9 + 9 + 9) << "type " << type;
        for (Eigen::Index i = 0; i < d.rows(); ++i) {
            for (Eigen::Index j = 0; j < d.cols(); ++j) {
                if (i != j) {
                    EXPECT_GT(d(i, j), 1e-3 * d.maxCoeff()) << "type " << type << ", pair " << i << ", " << j;
                }
            }
        }
        if (type == vtkSurfaceDistance::SPECTRAL_BLEND) {
            continue; // its blend weights rest on the largest distance over all pieces
        }
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            auto alone = MakeFilter(pieces[p], type, vtkSurfaceDistance::CHOSEN_PAIRS);
            alone->Update();
            ASSERT_TRUE(alone->GetLastError().empty()) << alone->GetLastError();
            // Self distances are only zero up to the rounding of a square root: left out.
            Eigen::MatrixXd expected = *alone->GetDistanceMatrix();
            Eigen::MatrixXd block = d.block(first[p], first[p], expected.rows(), expected.cols());
            expected.diagonal().setZero();
            block.diagonal().setZero();
            EXPECT_LT((block - expected).cwiseAbs().maxCoeff(), 1e-8 * expected.maxCoeff())
                << "type " << type << ", piece " << p << "\n"
                << block << "\n\n"
                << expected;
        }
    }
}

// The pieces' eigenpairs are solved side by side: the distances must not depend on the number
// of threads or on which piece finishes first, bit for bit.
TEST(SurfaceDistance, SpectralPiecesGiveTheSameDistancesOnAnyNumberOfThreads)
{
    vtkSmartPointer<vtkPolyData> joined =
        JoinedSurfaces({MakeEllipsoid(4, 0.0), MakeEllipsoid(8, 5.0), MakeEllipsoid(1, 10.0), MakeEllipsoid(6, 15.0)});
    std::vector<vtkIdType> chosen;
    for (vtkIdType i = 0; i < joined->GetNumberOfPoints(); i += 37) {
        chosen.push_back(i);
    }
    Mark(joined, chosen);
    const int saved = omp_get_max_threads();
    for (int type : {0, int(vtkSurfaceDistance::SPECTRAL), int(vtkSurfaceDistance::SPECTRAL_BLEND)}) {
        Eigen::MatrixXd reference;
        for (int threads : {1, 2, 3, 8}) {
            omp_set_num_threads(threads);
            auto filter = MakeFilter(joined, type, vtkSurfaceDistance::POINTS_TO_CHOSEN);
            filter->Update();
            ASSERT_TRUE(filter->GetLastError().empty()) << filter->GetLastError();
            const Eigen::MatrixXd& d = *filter->GetDistanceMatrix();
            if (reference.size() == 0) {
                reference = d;
            }
            EXPECT_TRUE(d == reference) << "type " << type << ", " << threads << " threads";
        }
    }
    omp_set_num_threads(saved);
}

// The same pieces with their point ids interleaved, and a point of no triangle among them: the
// distances are those of the surface numbered piece after piece, taken through the new
// numbering, in every mode that gives them.
TEST(SurfaceDistance, SpectralDistancesDoNotDependOnHowThePiecesAreNumbered)
{
    const vtkSmartPointer<vtkPolyData> contiguous = JoinedSurfaces({MakeEllipsoid(2, 0.0), MakeEllipsoid(1, 5.0)});
    const vtkIdType n = contiguous->GetNumberOfPoints() + 1; // the last point: on no triangle
    contiguous->GetPoints()->InsertNextPoint(0.0, 0.0, 9.0);
    // new id of each old one: the pieces' points alternate while both last, the lone point first
    std::vector<vtkIdType> renumbered(static_cast<std::size_t>(n));
    {
        const vtkIdType first = 42, second = n - 1 - first;
        vtkIdType next = 1, a = 0, b = first;
        renumbered[n - 1] = 0;
        while (a < first || b < first + second) {
            if (a < first) {
                renumbered[a++] = next++;
            }
            if (b < first + second) {
                renumbered[b++] = next++;
            }
        }
    }
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    points->SetNumberOfPoints(n);
    for (vtkIdType i = 0; i < n; ++i) {
        points->SetPoint(renumbered[i], contiguous->GetPoint(i));
    }
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    vtkIdType npts;
    const vtkIdType* pts;
    vtkCellArray* cells = contiguous->GetPolys();
    for (cells->InitTraversal(); cells->GetNextCell(npts, pts);) {
        polys->InsertNextCell({renumbered[pts[0]], renumbered[pts[1]], renumbered[pts[2]]});
    }
    auto interleaved = vtkSmartPointer<vtkPolyData>::New();
    interleaved->SetPoints(points);
    interleaved->SetPolys(polys);

    auto reference = MakeFilter(contiguous, vtkSurfaceDistance::SPECTRAL, vtkSurfaceDistance::ALL_PAIRS);
    reference->Update();
    ASSERT_TRUE(reference->GetLastError().empty()) << reference->GetLastError();
    const Eigen::MatrixXd expected = *reference->GetDistanceMatrix();
    const std::vector<vtkIdType> chosen = {0, 5, 30, 50, n - 1}; // old ids; the lone point last
    std::vector<vtkIdType> chosenNew;
    for (vtkIdType id : chosen) {
        chosenNew.push_back(renumbered[id]);
    }
    std::sort(chosenNew.begin(), chosenNew.end()); // the columns follow ascending ids
    Mark(interleaved, chosenNew);
    const double tolerance = 1e-7 * expected.maxCoeff();
    for (int mode : {int(vtkSurfaceDistance::ALL_PAIRS), int(vtkSurfaceDistance::POINTS_TO_CHOSEN),
                     int(vtkSurfaceDistance::CHOSEN_PAIRS)}) {
        auto filter = MakeFilter(interleaved, vtkSurfaceDistance::SPECTRAL, mode);
        filter->Update();
        ASSERT_TRUE(filter->GetLastError().empty()) << filter->GetLastError();
        const Eigen::MatrixXd d = *filter->GetDistanceMatrix();
        std::vector<vtkIdType> oldOf(static_cast<std::size_t>(n));
        for (vtkIdType i = 0; i < n; ++i) {
            oldOf[renumbered[i]] = i;
        }
        const bool allRows = mode != vtkSurfaceDistance::CHOSEN_PAIRS;
        const bool allCols = mode == vtkSurfaceDistance::ALL_PAIRS;
        ASSERT_EQ(d.rows(), allRows ? n : Eigen::Index(chosen.size()));
        ASSERT_EQ(d.cols(), allCols ? n : Eigen::Index(chosen.size()));
        for (Eigen::Index r = 0; r < d.rows(); ++r) {
            for (Eigen::Index c = 0; c < d.cols(); ++c) {
                const vtkIdType i = oldOf[allRows ? r : chosenNew[r]], j = oldOf[allCols ? c : chosenNew[c]];
                if (i != j) {
                    ASSERT_NEAR(d(r, c), expected(i, j), tolerance) << "mode " << mode << ", points " << i << ", " << j;
                }
            }
        }
    }
}
