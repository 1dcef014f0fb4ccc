// What the benchmarks share: a baseline timed in the same run and reported as a ratio; the
// effects' heaviest frames come from heavy_frames.h.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "heavy_frames.h"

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
