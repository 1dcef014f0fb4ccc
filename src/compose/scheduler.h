// Frame clock, effect slot table and the scheduler that runs the armed effects in a fixed order.
#pragma once

#include <atomic>
#include <cstdint>

// One slot of the effect table. The audio thread arms it (ArmEffectSlot), the main thread reads it
// once per frame; every field is a whole 32-bit word, atomic with relaxed order and no ordering
// between the fields.
struct EffectSlot {
    std::atomic<std::int32_t> trigger{0};  // nonzero: a note armed the slot, the effect has not run
    std::atomic<std::int32_t> active{0};   // nonzero: the effect runs each frame
    std::atomic<std::int32_t> note{0};     // note of the last arming note, 16 bits
    std::atomic<std::int32_t> volume{0};   // volume of the last arming note, 16 bits
    // Notes begun and finished by ArmEffectSlot. The scheduler compares them around an effect's
    // call so that a note arriving during the call is not wiped out by the call's result.
    std::atomic<std::uint32_t> armsBegun{0};
    std::atomic<std::uint32_t> armsDone{0};
};

// An effect entry: returns nonzero to be run again next frame, 0 to stop until the next note.
using EffectFn = std::int32_t (*)(std::int32_t trigger, std::int32_t steps, std::int32_t note,
                                  std::int32_t volume);

constexpr int kEffectSlotCount = 64;
constexpr int kEffectCount = 11;
constexpr std::int32_t kEffectOrder[kEffectCount] = {5, 1, 2, 3, 10, 6, 9, 7, 8, 13, 12};
constexpr std::int32_t kIntroTicks = 250;

extern EffectSlot g_effectSlots[kEffectSlotCount];
extern std::int32_t g_lastTick;     // tick of the previous show frame; not reset with the clock
extern std::uint8_t g_introActive;  // 1 until the frame whose tick passes 250
extern std::uint32_t g_frameCount;  // RenderFrame calls so far
// false: RenderFrame keeps the frame clock and ends the intro on time but draws nothing. Only a
// capture that writes sound or notes alone turns it off; the show always draws.
extern bool g_drawFrames;

// The effect entry of each id, nullptr for ids without an effect (0, 4, 11, 14 and above); the
// scheduler calls only the ids of kEffectOrder.
extern EffectFn g_effectEntries[kEffectSlotCount];

// Called on the audio thread for each note of an instrument: slot.active = 1, slot.trigger = 1,
// then the note and the volume.
void ArmEffectSlot(EffectSlot& slot, std::int32_t note, std::int32_t volume);

// Composes one frame into the locked surface (or into the work buffer for pixel kinds 1 and 2).
// Called once per timer message while the back buffer is locked.
void RenderFrame(void* surface, std::int32_t pixelKind);
