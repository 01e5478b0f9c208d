// Every parallel branch of the kriging, run above its threshold with one thread and with eight:
// the results must not depend on the thread count (to the last bit where the computation is
// the same per entry, within 1e-12 where a threaded factorisation may reorder sums).
#include "kriging/FieldWarp.h"
#include "kriging/KrigingMorvaInterface.h"

#include <gtest/gtest.h>

#include <vtkBitArray.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <omp.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

using morva::FieldWarp;
using morva::KrigingMorvaInterface;
using Points = KrigingMorvaInterface::Points;

namespace {

// Above the thresholds: 1024 control points (assembly, duplicates, LU), 2^20 kernel terms
// (evaluation), 16384 entries (the holder's copies and merge).
constexpr int kControlPoints = 1100;
constexpr int kEvaluated = 1000;
constexpr int kEntries = 17000;

// Runs f with one thread, then with eight, restoring the default.
template <class F>
auto withThreads(int threads, F f)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    auto result = f();
    omp_set_num_threads(saved);
    return result;
}

Eigen::MatrixXd cloud(int n, int d, double phase)
{
    Eigen::MatrixXd m(n, d);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < d; ++c)
            m(i, c) = 100.0 * std::sin(0.37 * i * (c + 1) + phase + 0.9 * c) + 3.0 * std::cos(1.3 * i);
    return m;
}

struct ThreadRun
{
    Eigen::MatrixXd system;
    std::set<int> identical;
    Eigen::MatrixXd solution;
    Eigen::MatrixXd evaluated;
};

struct ParallelCase
{
    const char* name;
    int dimension;
    bool drift;
    bool duplicates;
};

class FieldWarpThreads : public ::testing::TestWithParam<ParallelCase>
{
};

TEST_P(FieldWarpThreads, OneAndEightThreadsAgree)
{
    const ParallelCase c = GetParam();
    Eigen::MatrixXd s = cloud(kControlPoints, c.dimension, 0.0);
    if (c.duplicates)
        for (int i = 0; i < 40; ++i)
            s.row(3 * i + 1) = s.row(kControlPoints - 1 - 5 * i); // exact copies, far apart in index
    const Eigen::MatrixXd t = s + 0.05 * cloud(kControlPoints, c.dimension, 1.0);
    const Eigen::MatrixXd points = cloud(kEvaluated, c.dimension, 2.0);

    std::unique_ptr<FieldWarp> kept; // the eight-thread field, evaluated again with one thread
    auto run = [&](int threads) {
        return withThreads(threads, [&] {
            auto warp =
                std::make_unique<FieldWarp>(std::make_shared<Eigen::MatrixXd>(s), std::make_shared<Eigen::MatrixXd>(t),
                                            std::make_shared<Eigen::ArrayXd>(), true, c.drift);
            warp->autoRemoveCtrlPtDuplication = true;
            EXPECT_TRUE(warp->setCtrlPt(warp->source(), warp->target()));
            ThreadRun r;
            r.system = warp->systemMatrix();
            r.identical = warp->identicalCtrlPt();
            EXPECT_TRUE(warp->solve());
            r.solution = warp->solution();
            auto out = std::make_shared<Eigen::MatrixXd>(kEvaluated, c.dimension);
            EXPECT_TRUE(warp->transform(std::make_shared<Eigen::MatrixXd>(points), out));
            r.evaluated = *out;
            if (threads == 8)
                kept = std::move(warp);
            return r;
        });
    };
    const ThreadRun one = run(1);
    const ThreadRun eight = run(8);

    EXPECT_EQ(one.identical, eight.identical);
    EXPECT_EQ(one.identical.size(), c.duplicates ? 40u : 0u);
    ASSERT_EQ(one.system.rows(), eight.system.rows());
    EXPECT_TRUE(one.system == eight.system) << "the assembled systems differ";
    const double scale = one.solution.cwiseAbs().maxCoeff();
    EXPECT_LE((one.solution - eight.solution).cwiseAbs().maxCoeff(), 1e-12 * scale);
    EXPECT_LE((one.evaluated - eight.evaluated).cwiseAbs().maxCoeff(), 1e-12 * one.evaluated.cwiseAbs().maxCoeff());

    // The same solved field evaluated with one thread: the same bits.
    const Eigen::MatrixXd again = withThreads(1, [&] {
        auto out = std::make_shared<Eigen::MatrixXd>(kEvaluated, c.dimension);
        EXPECT_TRUE(kept->transform(std::make_shared<Eigen::MatrixXd>(points), out));
        return Eigen::MatrixXd(*out);
    });
    EXPECT_TRUE(again == eight.evaluated) << "the evaluation depends on the thread count";
}

INSTANTIATE_TEST_SUITE_P(Kernels, FieldWarpThreads,
                         ::testing::Values(ParallelCase{"packed", 3, false, false},
                                           ParallelCase{"packedDrift", 3, true, false},
                                           ParallelCase{"duplicates", 3, false, true},
                                           ParallelCase{"generic", 2, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plane of about 19,000 vertices carries 17,000 control points (above the holder's copy and
// merge thresholds); some come in pairs closer than the merge distance, which keeps the one on
// the higher vertex.
TEST(KrigingMorvaInterfaceThreads, SelectionCopiesAndApplicationAgree)
{
    auto plane = vtkSmartPointer<vtkPlaneSource>::New();
    plane->SetResolution(137, 137);
    plane->SetOrigin(0, 0, 0);
    plane->SetPoint1(10, 0, 0);
    plane->SetPoint2(0, 10, 0);
    plane->Update();
    vtkSmartPointer<vtkPolyData> mesh = plane->GetOutput();
    ASSERT_GE(mesh->GetNumberOfPoints(), kEntries);
    Points source, target;
    for (int i = 0; i < kEntries; ++i) {
        double p[3];
        mesh->GetPoint((i * 7919) % mesh->GetNumberOfPoints(), p);
        Eigen::Vector3d q(p[0], p[1], p[2]);
        if (i % 50 == 1)
            q = source[static_cast<std::size_t>(i - 1)] + Eigen::Vector3d(0.004, 0.0, 0.0); // merged pair
        source.push_back(q);
        target.push_back(q + Eigen::Vector3d(0.1 * std::sin(q.x()), 0.0, 0.02 * q.y()));
    }

    struct Selected
    {
        std::map<vtkIdType, std::size_t> map;
        Eigen::MatrixXd source;
        Eigen::MatrixXd euclideanSource;
    };
    auto select = [&](int threads) {
        return withThreads(threads, [&] {
            auto copy = vtkSmartPointer<vtkPolyData>::New();
            copy->DeepCopy(mesh);
            KrigingMorvaInterface holder;
            holder.setup(source, target, {}, copy, 1);
            Selected s{holder.vertexMap(), holder.sourceControlPoints(), {}};
            holder.setup(source, target, std::vector<double>(source.size(), 0.5), true, false);
            s.euclideanSource = holder.sourceControlPoints();
            return s;
        });
    };
    const Selected one = select(1);
    const Selected eight = select(8);
    EXPECT_EQ(one.map, eight.map);
    EXPECT_TRUE(one.source == eight.source);
    EXPECT_TRUE(one.euclideanSource == eight.euclideanSource);

    // The merge against its definition: no two kept points closer than 0.01, and of each
    // close pair one is gone.
    std::vector<Eigen::Vector3d> kept;
    for (const auto& entry : one.map)
        kept.push_back(source[entry.second]);
    std::size_t close = 0;
    for (std::size_t a = 0; a < kept.size(); ++a)
        for (std::size_t b = a + 1; b < kept.size(); ++b)
            close += (kept[a] - kept[b]).norm() < 0.01;
    EXPECT_EQ(close, 0u);
    EXPECT_LE(one.map.size(), static_cast<std::size_t>(kEntries - kEntries / 50));

    // Application of a small field to many points: copies in and out in blocks per thread.
    Points few(source.begin(), source.begin() + 200);
    Points fewTargets(target.begin(), target.begin() + 200);
    KrigingMorvaInterface holder;
    holder.setup(few, fewTargets, {}, true, false);
    ASSERT_TRUE(holder.compute(true, 0.01));
    auto apply = [&](int threads) {
        return withThreads(threads, [&] {
            Points out;
            holder.applyToPoints(source, out);
            return out;
        });
    };
    EXPECT_EQ(apply(1), apply(8));
}

} // namespace
