// How much the Data/engine machinery costs next to the work of the engines.
#include "proximitylink/engine/ClosestKeepPositiveEngine.h"
#include "proximitylink/engine/ClosestPointInterpolationEngine.h"
#include "proximitylink/engine/ValidPairEngine.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace sofa;
using component::VecClosestStruct;
using defaulttype::Vec3dTypes;

namespace {

VecClosestStruct randomRecords(std::size_t n, std::size_t vertices)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<unsigned> vertex(0, unsigned(vertices - 1));
    std::uniform_real_distribution<double> unit(-1, 1);
    VecClosestStruct records(n);
    for (auto& r : records) {
        r.dist = unit(rng);
        for (int k = 0; k < 3; ++k)
            r.indexWeights.insert({vertex(rng), (unit(rng) + 1) / 6});
    }
    return records;
}

// A chain of ValidPairEngines, each taking the previous output; one input change then one read.
void BM_EngineChainPull(benchmark::State& state)
{
    const int length = int(state.range(0));
    std::vector<core::sptr<component::engine::ValidPairEngine>> chain;
    for (int i = 0; i < length; ++i) {
        auto e = core::objectmodel::New<component::engine::ValidPairEngine>();
        if (i)
            e->d_input.setParent(&chain.back()->d_output);
        e->init();
        chain.push_back(e);
    }
    component::VecIndexPair pairs(64, defaulttype::Vec2i(1, 2));
    for (auto _ : state) {
        pairs[0][0] ^= 1;
        chain.front()->d_input.setValue(pairs);
        benchmark::DoNotOptimize(chain.back()->d_output.getValue().size());
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_EngineChainPull)->Arg(1)->Arg(10)->Arg(100);

void BM_InterpolationLinear(benchmark::State& state)
{
    const std::size_t n = std::size_t(state.range(0));
    auto e = core::objectmodel::New<component::engine::ClosestPointInterpolationEngine<Vec3dTypes>>();
    e->d_pointData.setValue(helper::vector<double>(10000, 1.0));
    e->d_closests.setValue(randomRecords(n, 10000));
    e->d_parallel.setValue(state.range(1) != 0);
    e->init();
    for (auto _ : state) {
        e->d_defaultValue.setValue(double(state.iterations()));
        benchmark::DoNotOptimize(e->d_values.getValue().data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_InterpolationLinear)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMicrosecond);

void BM_KeepPositive(benchmark::State& state)
{
    const std::size_t n = std::size_t(state.range(0));
    auto e = core::objectmodel::New<component::engine::ClosestKeepPositiveEngine<Vec3dTypes>>();
    e->d_input.setValue(randomRecords(n, 1000));
    e->d_indexPairs.setValue(component::VecIndexPair(n));
    e->init();
    for (auto _ : state) {
        e->d_output.setDirtyValue();
        benchmark::DoNotOptimize(e->d_output.getValue().size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_KeepPositive)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
