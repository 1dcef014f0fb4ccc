// Test stand-ins for what the platform gives the core: a settable clock and a fresh composer.
#include "support/test_clock.h"

#include <vector>

#include "compose/canvas.h"
#include "compose/clock.h"
#include "compose/scheduler.h"
#include "raster/random.h"

std::uint32_t g_testClockMs = 0;

std::uint32_t ClockMilliseconds() {
    return g_testClockMs;
}

void ResetCoreForTest(std::int32_t stride) {
    static std::vector<std::uint32_t> pixels;
    pixels.assign(static_cast<std::size_t>(stride) * 480, 0);
    g_canvas.pixels = pixels.data();
    g_canvas.stride = stride;
    g_randState = 1;
    g_testClockMs = 0;
    g_startTime = 0;
    g_lastTick = 0;
    g_introActive = 1;
    g_frameCount = 0;
    g_allocFailed = 0;
    for (EffectSlot& slot : g_effectSlots) {
        slot.trigger = 0;
        slot.active = 0;
        slot.note = 0;
        slot.volume = 0;
        slot.armsBegun = 0;
        slot.armsDone = 0;
    }
}
