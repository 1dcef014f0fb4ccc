// The capture's whole-show figures on the default track: the show rendered on the virtual
// platform with nothing made of its frames (the rendering alone), and with every frame hashed as
// linebeat-capture --hash hashes it, on the rendering thread or on frame workers; and the CRC of
// frames of the show alone, beside a memcpy of the canvas. The track is read from vomak.xm in the
// working directory, written there first when there is none.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/frame_output.h"
#include "capture/frame_workers.h"
#include "compose/canvas.h"
#include "platform/backends/virtual/virtual_platform.h"
#include "track/default_track.h"

namespace {

constexpr const char* kTrackPath = "vomak.xm";

// The default track as the capture plays it, loaded once.
const MusicSource& DefaultTrack() {
    static const MusicSource music = [] {
        std::string error;
        if (access(kTrackPath, F_OK) != 0 &&
            !WriteXmFile(BuildDefaultTrack(), kTrackPath, &error)) {
            std::fprintf(stderr, "capture bench: %s: %s\n", kTrackPath, error.c_str());
            std::exit(1);
        }
        MusicSource source;
        if (!LoadMusicFile(kTrackPath, false, &source, &error)) {
            std::fprintf(stderr, "capture bench: %s: %s\n", kTrackPath, error.c_str());
            std::exit(1);
        }
        return source;
    }();
    return music;
}

// The show's virtual seconds per second of the run: its times real time.
void CountRealTime(benchmark::State& state) {
    const std::vector<DWORD>& times = VirtualRecordOfRun().frameTimes;
    const double showSeconds = times.empty() ? 0 : times.back() / 1000.0;
    state.counters["x_real_time"] =
        benchmark::Counter(showSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frames"] = static_cast<double>(times.size());
}

// The rendering alone: every frame drawn, nothing made of it.
void BM_ShowRender(benchmark::State& state) {
    VirtualConfig config;
    config.music = &DefaultTrack();
    config.onFrame = [](const VirtualFrame&) {};
    for (auto _ : state) {
        RunVirtualShow(config);
    }
    CountRealTime(state);
}
BENCHMARK(BM_ShowRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Every frame hashed by the frame workers, as linebeat-capture --hash --jobs N does.
void BM_ShowHash(benchmark::State& state) {
    const auto jobs = static_cast<std::uint32_t>(state.range(0));
    VirtualConfig config;
    config.music = &DefaultTrack();
    config.onFrame = [](const VirtualFrame& frame) { QueueFrame(frame, true, false); };
    std::uint32_t lastCrc = 0;
    for (auto _ : state) {
        StartFrameWorkers(jobs, LayoutFrame(640, 480),
                          [&](const FrameResult& result) {
                              lastCrc = result.crc;
                              return true;
                          },
                          {KeepVirtualFrame, ReleaseVirtualFrame});
        RunVirtualShow(config);
        FinishFrames();
        StopFrameWorkers();
    }
    benchmark::DoNotOptimize(lastCrc);
    CountRealTime(state);
}
BENCHMARK(BM_ShowHash)
    ->ArgName("jobs")
    ->Apply([](benchmark::internal::Benchmark* bench) {
        std::vector<std::uint32_t> counts = {1, 2, 4, MachineCores()};
        std::sort(counts.begin(), counts.end());
        counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
        for (const std::uint32_t jobs : counts) {
            bench->Arg(jobs);
        }
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The CRC of 32 frames spread over the show, each on its own, beside a memcpy of the canvas.
void BM_CanvasCrc(benchmark::State& state) {
    constexpr std::uint32_t kSamples = 32;
    static const std::vector<std::vector<std::uint32_t>> frames = [] {
        std::vector<std::vector<std::uint32_t>> canvases;
        VirtualConfig config;
        config.music = &DefaultTrack();
        config.onFrame = [&](const VirtualFrame& frame) {
            if (frame.number % 450 == 0 && canvases.size() < kSamples) {
                canvases.emplace_back(640 * 480);
                for (std::int32_t y = 0; y < 480; ++y) {
                    std::memcpy(&canvases.back()[static_cast<std::size_t>(y) * 640],
                                g_canvas.pixels + static_cast<std::intptr_t>(y) * g_canvas.stride,
                                640 * sizeof(std::uint32_t));
                }
            }
        };
        RunVirtualShow(config);
        return canvases;
    }();
    std::vector<std::uint32_t> copy(640 * 480);
    const double memcpySeconds = BaselineSeconds([&] {
        std::memcpy(copy.data(), frames[0].data(), copy.size() * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    });
    std::uint32_t crc = 0;
    const LoopTimer timer;
    for (auto _ : state) {
        for (const std::vector<std::uint32_t>& frame : frames) {
            crc ^= CanvasCrcOf(frame.data(), 640);
        }
    }
    benchmark::DoNotOptimize(crc);
    state.counters["x_memcpy"] = timer.RatioTo(state, memcpySeconds * frames.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
}
BENCHMARK(BM_CanvasCrc);

}  // namespace
