// Speed of the pixel conversion into 24-bit and 16-bit surfaces, beside a memcpy of the same
// number of bytes timed in the same run (counter x_memcpy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "compose/canvas.h"
#include "compose/convert.h"
#include "support/test_clock.h"

namespace {

void BM_ConvertFrame(benchmark::State& state) {
    const auto pixelKind = static_cast<std::int32_t>(state.range(0));
    const std::int32_t rowBytes = pixelKind == 1 ? 1920 : 1280;
    ResetCoreForTest();
    // A drawn frame: every pixel a different colour.
    std::vector<std::uint32_t> work(640 * 480);
    for (std::size_t i = 0; i < work.size(); ++i) {
        work[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
    }
    g_workBuffer = work.data();
    g_surfacePitch = rowBytes;
    std::vector<std::uint8_t> surface(static_cast<std::size_t>(rowBytes) * 480);
    std::vector<std::uint8_t> copy(surface.size());
    const double memcpy = BaselineSeconds([&] {
        std::memcpy(copy.data(), surface.data(), surface.size());
        benchmark::DoNotOptimize(copy.data());
    });
    const LoopTimer timer;
    for (auto _ : state) {
        ConvertFrame(surface.data(), pixelKind);
        benchmark::ClobberMemory();
    }
    state.counters["x_memcpy"] = timer.RatioTo(state, memcpy);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(surface.size()));
    g_workBuffer = nullptr;
}
BENCHMARK(BM_ConvertFrame)->ArgName("pixel_kind")->Arg(1)->Arg(2);

}  // namespace
