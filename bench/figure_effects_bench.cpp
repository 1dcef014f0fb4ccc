// Speed of one frame of the heaviest figures: the circle fractal at the end of its run, the bloom
// at full density, the spiral and the mirror star.
#include <benchmark/benchmark.h>

#include "compose/canvas.h"
#include "effects/bloom.h"
#include "effects/circle_fractal.h"
#include "effects/effects.h"
#include "effects/mirror_star.h"
#include "effects/spiral.h"
#include "support/test_clock.h"

namespace {

// 364 circles up to radius 400 and 1,092 lines, most of them clipped.
void BM_CircleFractalLargest(benchmark::State& state) {
    ResetCoreForTest();
    FxCircleFractal(1, 77, 0, 0);
    for (auto _ : state) {
        g_fractalRadius = 395.5f;
        FxCircleFractal(0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CircleFractalLargest);

// The circle and all 32 rays at the loudest volume.
void BM_BloomFullDensity(benchmark::State& state) {
    ResetCoreForTest();
    g_bloomDensity = 0;
    FxBloom(1, 0, 0, 64);
    for (auto _ : state) {
        FxBloom(0, 0, 0, 64);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BloomFullDensity);

void BM_Spiral(benchmark::State& state) {
    ResetCoreForTest();
    g_spiralBrightness = 0;
    FxSpiral(1, 0, 0, 0);
    for (auto _ : state) {
        FxSpiral(0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Spiral);

void BM_MirrorStar(benchmark::State& state) {
    ResetCoreForTest();
    FxMirrorStar(1, 0, 0, 64);
    for (auto _ : state) {
        FxMirrorStar(0, 0, 0, 64);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MirrorStar);

}  // namespace
