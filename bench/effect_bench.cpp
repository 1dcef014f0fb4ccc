// Speed of each effect at its heaviest frame, of the worst frame and of frames with 0 to 11 effects
// live; x_memset is the ratio to a canvas memset timed in the same run, of_10ms to the timer
// period.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "compose/canvas.h"
#include "compose/scheduler.h"
#include "support/test_clock.h"

namespace {

void BM_EffectHeaviest(benchmark::State& state, std::int32_t id) {
    const HeavyFrame& heavy = HeaviestFrameOf(id);
    const EffectFn effect = g_effectEntries[id];
    const double memset = CanvasMemsetSeconds();
    const LoopTimer timer;
    for (auto _ : state) {
        RestoreHeavyState(id);
        benchmark::DoNotOptimize(
            effect(heavy.call.trigger, heavy.call.steps, heavy.call.note, heavy.call.volume));
        benchmark::ClobberMemory();
    }
    state.counters["x_memset"] = timer.RatioTo(state, memset);
    state.SetLabel(std::string(heavy.what) + ": trigger " + std::to_string(heavy.call.trigger) +
                   ", " + std::to_string(heavy.litPixels) + " lit pixels");
}

void BM_FrameWithLiveEffects(benchmark::State& state) {
    const auto live = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint8_t>& surface = ShowSurface(0);
    const double memset = CanvasMemsetSeconds();
    const LoopTimer timer;
    for (auto _ : state) {
        RenderHeavyFrame(live, 0, surface.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_memset"] = timer.RatioTo(state, memset);
    state.counters["of_10ms"] = timer.RatioTo(state, 0.010);
    g_workBuffer = nullptr;
}
BENCHMARK(BM_FrameWithLiveEffects)->DenseRange(0, kEffectCount);

// The worst frame: all eleven effects at their heaviest, at each pixel depth (24 and 16 bits add
// the conversion).
void BM_WorstFrame(benchmark::State& state) {
    const auto pixelKind = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint8_t>& surface = ShowSurface(pixelKind);
    const double memset = CanvasMemsetSeconds();
    const LoopTimer timer;
    for (auto _ : state) {
        RenderHeavyFrame(kEffectCount, pixelKind, surface.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_memset"] = timer.RatioTo(state, memset);
    state.counters["of_10ms"] = timer.RatioTo(state, 0.010);
    g_workBuffer = nullptr;
}
BENCHMARK(BM_WorstFrame)->ArgName("pixel_kind")->Arg(0)->Arg(1)->Arg(2);

const int kRegistered = [] {
    for (const std::int32_t id : kEffectOrder) {
        static std::string names[64];
        names[id] = std::string("BM_EffectHeaviest/") + EffectBenchName(id);
        benchmark::RegisterBenchmark(names[id].c_str(), BM_EffectHeaviest, id);
    }
    return 0;
}();

}  // namespace
