// The show's effects back at program start, each effect brought to its heaviest frame, and the
// worst frame made of them: what the native benchmarks and the web page's benchmark mode time.
#pragma once

#include <cstdint>
#include <vector>

// Program-start state of every effect, their initialisers run, and a zeroed canvas.
void ResetEffectsForBench();

// One call of an effect entry.
struct EffectCall {
    std::int32_t trigger;
    std::int32_t steps;
    std::int32_t note;
    std::int32_t volume;
};

// The heaviest frame of effect id: its state right before that frame's call, and the call.
struct HeavyFrame {
    std::int32_t id;
    const char* name;
    const char* what;  // which frame that is, for the reader of the figures
    EffectCall call;
    int litPixels;  // pixels that frame leaves lit on a cleared canvas
};

// The benchmark name of effect id's heaviest frame ("Bloom", ...), without working it out.
const char* EffectBenchName(std::int32_t id);

// Works out every effect's heaviest frame once (deterministically, from program start) and keeps
// their states. RestoreHeavyState puts the state of effect id (and the generator) back as it was
// right before its heaviest call; RestoreAllHeavyStates does so for every effect.
const HeavyFrame& HeaviestFrameOf(std::int32_t id);
void RestoreHeavyState(std::int32_t id);
void RestoreAllHeavyStates();

// The composer set up as InitCanvas leaves it for a display of the kind, past the intro and the
// first-frames clear; returns the surface to render into.
std::vector<std::uint8_t>& ShowSurface(std::int32_t pixelKind);

// RenderFrame in the show with the first `live` effects of the run order armed, each at its
// heaviest frame; one step, as a frame in the same tick as the previous one gets.
void RenderHeavyFrame(std::int32_t live, std::int32_t pixelKind, void* surface);
