// Frame clock and effect scheduler: one call of RenderFrame per timer message.
#include "compose/scheduler.h"

#include <cstring>

#include "compose/canvas.h"
#include "compose/clock.h"
#include "compose/convert.h"
#include "compose/scheduler_testing.h"
#include "effects/effects.h"

EffectSlot g_effectSlots[kEffectSlotCount];
std::int32_t g_lastTick = 0;
std::uint8_t g_introActive = 1;
std::uint32_t g_frameCount = 0;
bool g_drawFrames = true;

EffectFn g_effectEntries[kEffectSlotCount] = {
    nullptr, FxSnake,         FxStarRings,    FxSparks,    nullptr, FxSpiral,     FxRisers,
    FxBloom, FxCircleFractal, FxMirrorChains, FxLightning, nullptr, FxMirrorStar, FxCrosshair,
};

void ArmEffectSlot(EffectSlot& slot, std::int32_t note, std::int32_t volume) {
    slot.armsBegun.fetch_add(1);
    // The field stores below stay after the count above: a reader that sees any of them sees the
    // count too, and takes its read again (the writer's half of RunEffect's sequence lock).
    std::atomic_thread_fence(std::memory_order_release);
    slot.active.store(1, std::memory_order_relaxed);
    slot.trigger.store(1, std::memory_order_relaxed);
    slot.note.store(note, std::memory_order_relaxed);
    slot.volume.store(volume, std::memory_order_relaxed);
    slot.armsDone.fetch_add(1);
}

void (*g_slotReadSeam)(EffectSlot& slot) = nullptr;

namespace {

// Runs one armed effect and stores its result. The slot's fields are read as a sequence lock is:
// the read counts as whole only if no arming began between the load of armsDone before the fields
// and the load of armsBegun after them, else it is taken again (an arming is four stores, so the
// wait is short). A note that arrives while the effect is being called would be wiped out by the
// two stores after the call; the counters tell, and such a note re-arms the slot so that its
// effect sees the trigger in the next frame. A note that landed during the read is seen once, in
// this frame, never again in the next. kSeam: whether the tests' seam is called in the read (the
// programs never set it, and their frames take the loop without it).
template <bool kSeam>
void RunEffect(EffectSlot& slot, EffectFn effect, std::int32_t steps) {
    std::uint32_t armsDone = 0;
    std::int32_t trigger = 0;
    std::int32_t note = 0;
    std::int32_t volume = 0;
    do {
        armsDone = slot.armsDone.load(std::memory_order_acquire);
        if constexpr (kSeam) {
            g_slotReadSeam(slot);
        }
        trigger = slot.trigger.load(std::memory_order_relaxed);
        note = slot.note.load(std::memory_order_relaxed);
        volume = slot.volume.load(std::memory_order_relaxed);
        // The field loads above stay before the load of armsBegun below.
        std::atomic_thread_fence(std::memory_order_acquire);
    } while (slot.armsBegun.load(std::memory_order_relaxed) != armsDone);
    const std::int32_t result = effect(trigger, steps, note, volume);
    slot.active.store(result);
    slot.trigger.store(0);
    if (slot.armsBegun.load() != armsDone) {
        slot.active.store(1);
        slot.trigger.store(1);
    }
}

// The armed effects in their drawing order.
template <bool kSeam>
void RunEffects(std::int32_t steps) {
    for (const std::int32_t id : kEffectOrder) {
        EffectSlot& slot = g_effectSlots[id];
        if (slot.active.load(std::memory_order_relaxed) == 0) {
            continue;
        }
        RunEffect<kSeam>(slot, g_effectEntries[id], steps);
    }
}

}  // namespace

void RenderFrame(void* surface, std::int32_t pixelKind) {
    g_canvas.pixels = pixelKind == 0 ? static_cast<std::uint32_t*>(surface) : g_workBuffer;

    // Both buffers of the flip chain are cleared once, whole, including the bytes of each row
    // beyond the 640 drawn pixels.
    g_frameCount += 1;
    if (g_frameCount <= 2 && g_surfacePitch > 0) {
        std::memset(surface, 0, static_cast<std::size_t>(g_surfacePitch) * 480);
    }

    // The counter may wrap between the phase start and now; the unsigned difference is still the
    // elapsed time.
    const std::int32_t tick = static_cast<std::int32_t>((ClockMilliseconds() - g_startTime) / 20);

    if (!g_drawFrames) {
        if (g_introActive && tick > kIntroTicks) {
            g_introActive = 0;
            g_startTime = ClockMilliseconds();
        }
        return;
    }

    if (g_introActive) {
        IntroLogo(tick);
        if (tick > kIntroTicks) {
            g_introActive = 0;
            g_startTime = ClockMilliseconds();
        }
    }
    if (!g_introActive) {
        // One step per frame plus one per tick: the effects run faster when frames come more
        // often. The first frame after the clock restarts gets 0 or less, which every effect takes
        // as no step.
        const std::int32_t steps = tick - g_lastTick + 1;
        g_lastTick = tick;
        ClearCanvas();
        if (g_slotReadSeam != nullptr) {
            RunEffects<true>(steps);
        } else {
            RunEffects<false>(steps);
        }
    }

    ConvertFrame(surface, pixelKind);
}
