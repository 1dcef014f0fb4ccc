// Test stand-ins for what the platform gives the core: a settable clock and a fresh composer.
#include "support/test_clock.h"

#include <vector>

#include "compose/canvas.h"
#include "compose/clock.h"

std::uint32_t g_testClockMs = 0;

std::uint32_t ClockMilliseconds() {
    return g_testClockMs;
}

void ResetCoreForTest(std::int32_t stride) {
    static std::vector<std::uint32_t> pixels;
    // Tests point the work buffer at memory of their own; it is not the composer's to free.
    g_workBuffer = nullptr;
    ResetComposer();
    g_testClockMs = 0;
    pixels.assign(static_cast<std::size_t>(stride) * 480, 0);
    g_canvas.pixels = pixels.data();
    g_canvas.stride = stride;
}
