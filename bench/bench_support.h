// What the benchmarks share: a baseline timed in the same run and reported as a ratio, the
// show's effects back at program start, and each effect brought to its heaviest frame.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

// Seconds of thread CPU time that one call of work takes: the fastest of five batches of calls,
// each batch at least 2 ms long. Called once per benchmark, before its loop.
double BaselineSeconds(const std::function<void()>& work);

// Thread CPU seconds, the clock of the baselines and of LoopTimer.
double ThreadSeconds();

// Times a benchmark's loop on the baselines' clock: made right before the loop, RatioTo after it
// gives the time per iteration over a baseline's, as a plain number.
class LoopTimer {
  public:
    LoopTimer() : start_(ThreadSeconds()) {}
    double RatioTo(const benchmark::State& state, double baselineSeconds) const {
        const double perIteration =
            (ThreadSeconds() - start_) / static_cast<double>(state.iterations());
        return perIteration / baselineSeconds;
    }

  private:
    double start_;
};

// memset of the 640 x 480 canvas (1,228,800 bytes): the baseline of the drawing benchmarks.
double CanvasMemsetSeconds();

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
