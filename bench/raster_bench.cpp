// Speed of the canvas clear and the raster primitives on a 640 x 480 canvas.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "compose/canvas.h"
#include "raster/raster.h"
#include "support/test_clock.h"

namespace {

constexpr Rgb kWhite = {255, 255, 255};

// Beside a memset of the same 1,228,800 bytes in one call (counter x_memset).
void BM_ClearCanvas(benchmark::State& state) {
    ResetCoreForTest();
    // Timed before the loop timer starts, so the baseline's own run stays out of the ratio.
    const double memset = CanvasMemsetSeconds();
    const LoopTimer timer;
    for (auto _ : state) {
        ClearCanvas();
        // Nothing reads the canvas back; the barrier makes the compiler treat its pixels as
        // observed, so the writes can't be dropped.
        benchmark::ClobberMemory();
    }
    state.counters["x_memset"] = timer.RatioTo(state, memset);
}
BENCHMARK(BM_ClearCanvas);

void BM_DrawLineInside(benchmark::State& state) {
    ResetCoreForTest();
    for (auto _ : state) {
        DrawLine(10, 20, 600, 400, kWhite);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawLineInside);

void BM_DrawLineClipped(benchmark::State& state) {
    ResetCoreForTest();
    for (auto _ : state) {
        // Both ends lie off the canvas. The line falls 3 pixels for every 4 across, so it enters
        // at the left edge near (0, 25) and leaves through the bottom near x = 605.
        DrawLine(-300, -200, 900, 700, kWhite);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawLineClipped);

void BM_DrawCircle(benchmark::State& state) {
    ResetCoreForTest();
    const auto radius = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        DrawCircle(320, 240, radius, kWhite);
        benchmark::ClobberMemory();
    }
}
// Radii 8 and 60 fit wholly inside. From the centre (320, 240) the corner (0, 0) is exactly 400
// away, so nearly all of the largest circle falls off the canvas.
BENCHMARK(BM_DrawCircle)->Arg(8)->Arg(60)->Arg(400);

void BM_DrawCircleOctants(benchmark::State& state) {
    ResetCoreForTest();
    for (auto _ : state) {
        DrawCircleOctants(320, 240, 60, 128, kWhite);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawCircleOctants);

}  // namespace
