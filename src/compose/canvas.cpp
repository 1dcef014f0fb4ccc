// The canvas, the work buffer, the phase clock's start and the one-time start-up of the effects.
#include "compose/canvas.h"

#include <cstdlib>
#include <cstring>

#include "compose/clock.h"
#include "compose/scheduler.h"
#include "effects/effects.h"
#include "raster/random.h"

Canvas g_canvas = {nullptr, 640};
std::uint32_t* g_workBuffer = nullptr;
std::int32_t g_surfacePitch = 0;
std::uint8_t g_allocFailed = 0;
std::uint32_t g_startTime = 0;

constexpr std::uint32_t kWorkBufferBytes = 640 * 480 * 4;

int InitCanvas(std::int32_t surfacePitch, std::int32_t pixelKind) {
    g_surfacePitch = surfacePitch;
    // In 32-bit mode the canvas is the display surface itself, so its stride is the pitch in
    // pixels; otherwise the frame is drawn into the work buffer and converted.
    g_canvas.stride = pixelKind == 0 ? surfacePitch >> 2 : 640;
    g_workBuffer = static_cast<std::uint32_t*>(AllocZeroed(kWorkBufferBytes));
    // The intro clock starts before the initialisers run; their running time counts toward it.
    g_startTime = ClockMilliseconds();
    InitEffects();
    for (EffectSlot& slot : g_effectSlots) {
        slot.trigger.store(0, std::memory_order_relaxed);
        slot.active.store(0, std::memory_order_relaxed);
    }
    return g_allocFailed == 0 ? 1 : 0;
}

void* AllocZeroed(std::uint32_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        g_allocFailed = 1;
        return nullptr;
    }
    std::memset(block, 0, size);
    return block;
}

void InitEffects() {
    BuildSnakePath();
    ResetCrosshair();
    ResetRisers();
    ResetMirrorChains();
    ResetStarRings();
    ResetSparks();
}

void ClearCanvas() {
    // Rows that follow each other without a gap are one block, which memset writes faster than
    // 480 rows (its large-block stores do not first read the lines they overwrite).
    if (g_canvas.stride == 640) {
        std::memset(g_canvas.pixels, 0, 640 * 480 * sizeof(std::uint32_t));
        return;
    }
    for (std::int32_t row = 0; row < 480; ++row) {
        std::memset(g_canvas.pixels + static_cast<std::intptr_t>(row) * g_canvas.stride, 0,
                    640 * sizeof(std::uint32_t));
    }
}

void FreeCanvas() {
    std::free(g_workBuffer);
    g_workBuffer = nullptr;
}

void ResetComposer() {
    FreeCanvas();
    g_canvas = {nullptr, 640};
    g_surfacePitch = 0;
    g_allocFailed = 0;
    g_startTime = 0;
    g_lastTick = 0;
    g_introActive = 1;
    g_frameCount = 0;
    g_randState = 1;
    for (EffectSlot& slot : g_effectSlots) {
        slot.trigger = 0;
        slot.active = 0;
        slot.note = 0;
        slot.volume = 0;
        slot.armsBegun = 0;
        slot.armsDone = 0;
    }
}
