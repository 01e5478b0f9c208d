// Time to compute the anatomical frames from a full landmark set, and the cost of the
// ontology lookups that every landmark access makes.

#include "ontobase/AnatomicTreeModel.h"
#include "ontobase/FrameFactory.h"
#include "ontobase/ontobase.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <stdexcept>

namespace {

// Gathers the landmark names from every definition of every registered frame, so a frame with
// several alternative definitions has them all present. The set keeps a name shared by several
// frames once.
void fillLandmarks(ontobase::FrameFactory& f)
{
    // The factory is a single shared instance, so landmarks left by an earlier benchmark are
    // dropped first.
    f.landmark() = ontobase::LandmarkCont();
    std::set<std::string> names;
    for (const std::string& frame : f.registeredFrameList())
        for (const auto& definition : f.getFrameRequiredLandmarks(frame))
            names.insert(definition.begin(), definition.end());
    // The fixed seed and the sorted order of the set repeat the same points on each call, so runs
    // with and without the ontology work on equal input.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> c(-500.0, 500.0);
    for (const std::string& n : names)
        f.landmark().add(n, Eigen::Vector3d(c(random), c(random), c(random)));
}

// The caller sets the ontology state first. One iteration computes every registered frame, so the
// reported time is for the whole set.
void computeAll(benchmark::State& state)
{
    auto& f = ontobase::FrameFactory::instance();
    fillLandmarks(f);
    const auto names = f.registeredFrameList();
    ontobase::FrameTransform t;
    for (auto _ : state) {
        for (const std::string& n : names)
            f.computeFrame(n, t);
        benchmark::DoNotOptimize(t.matrix().data());
    }
    // kIsRate divides the total by the elapsed time: 50 frames over 200 iterations in 2 s give
    // 5000 frames/s.
    state.counters["frames/s"] =
        benchmark::Counter(double(names.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_AllFramesWithOntology(benchmark::State& state)
{
    ontobase::init("");
    computeAll(state);
}
BENCHMARK(BM_AllFramesWithOntology)->Unit(benchmark::kMillisecond);

void BM_AllFramesWithoutOntology(benchmark::State& state)
{
    QTemporaryDir empty;
    // A runtime_error from the empty folder is expected here and the run goes on; other exceptions
    // still escape.
    try {
        ontobase::init(empty.path().toStdString());
    } catch (const std::runtime_error&) {
    }
    computeAll(state);
}
BENCHMARK(BM_AllFramesWithoutOntology)->Unit(benchmark::kMicrosecond);

void BM_ReferenceNameOfSynonym(benchmark::State& state)
{
    // Repeated in each benchmark, since a filter may run one alone and the previous one pointed
    // init at an empty folder.
    ontobase::init("");
    for (auto _ : state)
        benchmark::DoNotOptimize(ontobase::getReferenceName("Left_anterior_superior_iliac_spine"));
}
BENCHMARK(BM_ReferenceNameOfSynonym)->Unit(benchmark::kMicrosecond);

void BM_LandmarkBones(benchmark::State& state)
{
    ontobase::init("");
    for (auto _ : state)
        benchmark::DoNotOptimize(ontobase::getLandmarkBoneList("Center_lower_plate_of_T10"));
}
BENCHMARK(BM_LandmarkBones)->Unit(benchmark::kMicrosecond);

void BM_RegionsAboveLandmark(benchmark::State& state)
{
    ontobase::init("");
    for (auto _ : state)
        benchmark::DoNotOptimize(ontobase::getPartOfSubClassList("Center_lower_plate_of_T10", "Region", true));
}
BENCHMARK(BM_RegionsAboveLandmark)->Unit(benchmark::kMicrosecond);

// Building the tree runs on the GUI thread: the whole shipped ontology, as a browser shows it.
void BM_TreeOfShippedOntology(benchmark::State& state)
{
    ontobase::init("");
    ontobase::AnatomicTreeModel tree;
    for (auto _ : state) {
        // The tree outlives the loop, so each pass after the first also pays for replacing the
        // previous model.
        tree.dataListFromClasses({"Region", "Bone", "Joint", "Landmark", "Bibliography"});
        // The replaced model goes when the event loop runs, as in the application.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["rows"] = double(tree.dataList().size());
}
BENCHMARK(BM_TreeOfShippedOntology)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Created before the benchmarks and alive until they end, because the tree benchmark delivers
    // posted events through it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
