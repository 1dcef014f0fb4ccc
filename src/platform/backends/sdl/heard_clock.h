// When the frames of a sound stream are heard, from a sound server's timing reports taken as
// samples of one clock rather than each at its word.
//
// A frame is heard at origin + frame / rate on CLOCK_MONOTONIC, and every report gives one origin.
// A report can tell a frame as heard earlier than it is, hardly ever later: PipeWire's PulseAudio
// service counts what it has read at the start of each quantum, but stamps its report when it
// answers, up to a quantum later, so its origins scatter over one quantum below the true one.
// PulseAudio's own reports are exact, and drift slowly with the sound card's clock. So the clock
// takes the latest origins of the reports of the last kHeardClockWindowNs, less the latest
// thirty-second of them (a report answered just after the server's count moved on, which would tell
// a frame as heard late): it settles within a second whatever the quantum, follows a later origin
// (after a gap in the sound) at once and an earlier one within the window, and lags a drift by a
// fraction of a millisecond. That holds when the reports are asked for at every point of the
// quantum: the window's latest origin is only as late as its freshest count.
#pragma once

#include <cstdint>

constexpr std::int64_t kHeardClockWindowNs = 1000000000;
constexpr int kHeardClockSamples = 256;  // more than a window's reports at one every 10 ms

struct HeardClock {
    std::int64_t reportNs[kHeardClockSamples];  // when each report was true, CLOCK_MONOTONIC
    std::int64_t originNs[kHeardClockSamples];  // the heard time of frame 0 that it tells
    int count;                                  // the reports kept, the latest at next - 1
    int next;
};

// How long the frames last at rate, in ns: exact for any count a stream reaches.
std::int64_t FramesToNs(std::int64_t frames, int rate);

// Forgets every report: the sound was interrupted, and what comes next may be heard later.
void ResetHeardClock(HeardClock* clock);
// Takes a report: frame was to be heard at heardNs, as the server told it at reportNs.
void AddHeardReport(HeardClock* clock, std::int64_t reportNs, std::int64_t heardNs,
                    std::int64_t frame, int rate);
// The origin of the reports within the window before nowNs; false when there is none.
bool HeardOrigin(const HeardClock& clock, std::int64_t nowNs, std::int64_t* originNs);
