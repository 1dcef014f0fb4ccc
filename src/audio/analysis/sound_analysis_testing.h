// What the tests and the fuzzers read of a sound analysis besides its notes.
#pragma once

#include <cstdint>

#include "audio/analysis/sound_analysis.h"

// Frames fed so far.
std::int64_t SoundFramesAnalyzed(const SoundAnalyzer* analyzer);
