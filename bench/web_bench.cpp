// The web page's benchmark mode: the worst frame (all eleven effects at their heaviest, 32-bit, as
// BM_WorstFrame/pixel_kind:0 has it) timed in the browser on the page's clock, and the frame itself
// for the page to show.
#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "compose/scheduler.h"
#include "heavy_frames.h"

namespace {
const std::uint8_t* g_lastFrame = nullptr;  // the surface of the last frame rendered
}

extern "C" {

// The median of repetitions batches, each of iterations worst frames, in milliseconds per frame.
// The first call also finds the heaviest frames (deterministically, from program start).
EMSCRIPTEN_KEEPALIVE double LinebeatBenchWorstFrame(int repetitions, int iterations) {
    std::vector<std::uint8_t>& surface = ShowSurface(0);
    RenderHeavyFrame(kEffectCount, 0, surface.data());  // warm-up
    std::vector<double> perFrame;
    for (int batch = 0; batch < std::max(repetitions, 1); ++batch) {
        const double start = emscripten_get_now();
        for (int i = 0; i < std::max(iterations, 1); ++i) {
            RenderHeavyFrame(kEffectCount, 0, surface.data());
        }
        perFrame.push_back((emscripten_get_now() - start) / std::max(iterations, 1));
    }
    g_lastFrame = surface.data();
    std::sort(perFrame.begin(), perFrame.end());
    return perFrame[perFrame.size() / 2];
}

// The last frame rendered: 640 x 480 pixels of 0x00RRGGBB.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* LinebeatBenchFrame() {
    return g_lastFrame;
}

}  // extern "C"
