// linebeat-capture's progress on standard error: on a terminal one line kept up to date with the
// share done, the speed as a multiple of real time and the time left; otherwise a plain line
// every few seconds. Shown only once a run has taken about a second.
#pragma once

#include <cstdint>

#include "audio/source/music_source.h"
#include "capture/capture_options.h"

struct Progress {
    bool wanted = false;
    bool terminal = false;    // standard error is a terminal
    bool lineOpen = false;    // a terminal line was written without its newline
    bool shown = false;       // any progress was written
    double startSeconds = 0;  // wall clock at the start
    double lastShown = 0;     // wall clock of the last line
    std::uint32_t frameLimit = 0;
    std::uint32_t keyEndMs = 0;  // the first key that ends the show, 0 when none
    std::uint32_t toMs = 0;
    const MusicSource* music = nullptr;
    double lastFraction = 0;
};

// Called before the run: what bounds its length (the music's end, keys, --frames, --to).
void StartProgress(Progress* progress, const CaptureOptions& options, const MusicSource& music,
                   bool wanted);

// Called after every rendered frame with its number and virtual time.
void ShowProgress(Progress* progress, std::uint32_t frame, std::uint32_t timeMs);

// Called when the run has rendered its last frame: the line ends at 100 %.
void EndProgress(Progress* progress);

// Ends an open terminal line, so that an error message starts on a line of its own.
void EndProgressLine(Progress* progress);
