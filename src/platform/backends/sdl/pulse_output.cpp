// The show's sound on a PulseAudio server, through libpulse's threaded mainloop.
//
// The server asks for sound on the mainloop's thread; each request is filled through the pull,
// told how long the server still plays before the first new frame. That is the clock of this
// transport: the server's own account of when a frame is heard, whatever its buffer
// (PULSE_LATENCY_MSEC, a desktop's settings, PipeWire's quantum). The stream asks the server for
// its timing every kTimingPeriodUs, and each answer (which frame the server has read, what the
// sink holds behind it, when that was true) is one report of the heard clock (heard_clock.h),
// which weighs the last second's: PipeWire's PulseAudio service answers with a count up to a
// quantum old, and taking each answer at its word, or libpulse's interpolation between them, put
// the effects up to a quantum early or late.
//
// The requests for the timing go out at periods drawn afresh each time around kTimingPeriodUs, so
// that their answers fall at every point of the server's quantum. At a steady period they locked
// onto it: the timer runs on the mainloop's thread, which the server's write requests take up once
// a quantum, so with a quantum near the period (PipeWire's 512 frames at 48 kHz, 10.67 ms) the
// requests went out every 10.67 ms at one point of the quantum for seconds on end, every answer of
// the clock's window told a count of the same age, and the effects came up to 9 ms early.
//
// The stream is opened when the music starts, and before the server has played anything its
// figures mean little (the first notes came 20 to 35 ms early on PipeWire), nor do its first few
// answers: until kSettledReports answers have come, asked for every kSettlingPeriodUs, the server
// is given silence and the music waits, for kFirstReportWaitUs at most. For a server that never
// answers, pa_stream_get_latency's interpolated figure stands in after that.
//
// The main thread never waits on the server for long: opening waits kPulseAnswerMs at most, and
// starting and closing send their requests without waiting for an answer. While the stream plays,
// a timer on the mainloop watches that the server keeps asking for sound; a server that went away
// or stopped asking is given up, once, through the loss function.
#include "platform/backends/sdl/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/backends/sdl/heard_clock.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kFrameBytes = kChannels * sizeof(std::int16_t);
constexpr std::size_t kChunkFrames = 4096;    // the most one pull fills
constexpr pa_usec_t kWatchPeriodUs = 250000;  // how often the watch looks
// How often the server is asked for its timing, on average: often enough that within a second
// some answers come just before the server's count moves on, whatever its quantum up to about
// 40 ms. Each period is drawn from half to one and a half times the average.
constexpr pa_usec_t kTimingPeriodUs = 10000;
constexpr pa_usec_t kSettlingPeriodUs = 2000;  // while the clock has fewer than kSettledReports
constexpr int kSettledReports = 16;
constexpr pa_usec_t kFirstReportWaitUs = 250000;
constexpr std::int64_t kNanosPerMicro = 1000;
constexpr pa_usec_t kMicrosPerMilli = 1000;
constexpr pa_usec_t kAnswerUs = kPulseAnswerMs * kMicrosPerMilli;

// Everything below is guarded by the mainloop's lock, and is touched on the mainloop's thread or
// by the main thread holding that lock.
pa_threaded_mainloop* g_mainloop = nullptr;
pa_context* g_context = nullptr;
pa_stream* g_stream = nullptr;
pa_time_event* g_deadline = nullptr;  // while opening: the end of the wait for the server
pa_time_event* g_watch = nullptr;     // while open: the look at the server's requests
pa_time_event* g_timing = nullptr;    // while open: the requests for the server's timing
bool g_timingAsked = false;           // a request for the timing is unanswered
bool g_ranDry = false;                // the stream ran dry since the last report that played
bool g_deadlinePassed = false;
bool g_open = false;                     // opened: from now on a failure is a loss
bool g_started = false;                  // the stream plays; the server must keep asking for sound
bool g_lost = false;                     // the sound was given up
pa_usec_t g_lastRequestUs = 0;           // pa_rtclock_now() of the last request, or of the start
pa_usec_t g_startUs = 0;                 // pa_rtclock_now() of the start
pa_usec_t g_silenceBoundUs = kAnswerUs;  // the longest a playing stream may go without a request
std::int64_t g_writtenFrames = 0;        // what the stream was given since it opened
HeardClock g_heard;                      // when the stream's frames are heard
std::minstd_rand g_timingPeriods;        // draws the periods of the requests for the timing
PulsePullFunction g_pull = nullptr;
PulseLostFunction g_lostFunction = nullptr;
std::int16_t g_chunk[kChunkFrames * kChannels];

std::string ServerError(const char* what) {
    return std::string(what) + " (" + pa_strerror(pa_context_errno(g_context)) + ")";
}

// Gives the sound up, once: no request is filled from now on.
void Lose(const std::string& why) {
    if (g_lost) {
        return;
    }
    g_lost = true;
    if (g_stream != nullptr) {
        pa_stream_set_write_callback(g_stream, nullptr, nullptr);
    }
    g_lostFunction(why);
}

void OnContextState(pa_context* context, void*) {
    if (g_open && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        Lose(ServerError("the connection to the sound server was lost"));
    }
    pa_threaded_mainloop_signal(g_mainloop, 0);
}

void OnStreamState(pa_stream* stream, void*) {
    if (g_open && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        Lose(ServerError("the sound server ended the show's sound"));
    }
    pa_threaded_mainloop_signal(g_mainloop, 0);
}

void OnDeadline(pa_mainloop_api*, pa_time_event*, const timeval*, void*) {
    g_deadlinePassed = true;
    pa_threaded_mainloop_signal(g_mainloop, 0);
}

void OnWatch(pa_mainloop_api*, pa_time_event* event, const timeval*, void*) {
    const pa_usec_t now = pa_rtclock_now();
    if (g_started && !g_lost && now - g_lastRequestUs > g_silenceBoundUs) {
        char why[96];
        std::snprintf(why, sizeof why, "the sound server stopped answering (no request for %.1f s)",
                      static_cast<double>(g_silenceBoundUs) / 1e6);
        Lose(why);
    }
    pa_context_rttime_restart(g_context, event, now + kWatchPeriodUs);
}

std::int64_t ClockNs(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A timing answer came (asked for by OnTimingPeriod or by libpulse itself): while the server
// plays, it is a report of the heard clock. The server stamps it on the wall clock, which is
// brought to CLOCK_MONOTONIC by their difference now.
void OnTimingUpdate(pa_stream* stream, void*) {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (timing == nullptr || timing->playing == 0 || pa_stream_is_corked(stream) != 0) {
        return;
    }
    if (g_ranDry) {
        ResetHeardClock(&g_heard);  // the reports before the gap tell its sound too early
        g_ranDry = false;
    }
    const std::int64_t monotonicNs = ClockNs(CLOCK_MONOTONIC);
    const std::int64_t reportNs =
        monotonicNs - ClockNs(CLOCK_REALTIME) +
        static_cast<std::int64_t>(pa_timeval_load(&timing->timestamp)) * kNanosPerMicro;
    const auto sinkNs = static_cast<std::int64_t>(timing->sink_usec) * kNanosPerMicro;
    AddHeardReport(&g_heard, reportNs, reportNs + sinkNs,
                   timing->read_index / static_cast<std::int64_t>(kFrameBytes), kRate);
}

void OnTimingAnswered(pa_stream*, int, void*) {
    g_timingAsked = false;
}

void AskForTiming() {
    if (g_started && !g_lost && !g_timingAsked) {
        pa_operation* asked = pa_stream_update_timing_info(g_stream, OnTimingAnswered, nullptr);
        if (asked != nullptr) {
            g_timingAsked = true;
            pa_operation_unref(asked);
        }
    }
}

// The next period of the requests for the timing: from half to one and a half times the average.
pa_usec_t NextTimingPeriod(pa_usec_t average) {
    return std::uniform_int_distribution<pa_usec_t>(average / 2, average * 3 / 2)(g_timingPeriods);
}

void OnTimingPeriod(pa_mainloop_api*, pa_time_event* event, const timeval*, void*) {
    AskForTiming();
    const pa_usec_t average = g_heard.count < kSettledReports ? kSettlingPeriodUs : kTimingPeriodUs;
    pa_context_rttime_restart(g_context, event, pa_rtclock_now() + NextTimingPeriod(average));
}

// The stream ran dry: what it plays after the gap is heard later than the reports so far say.
// They hold until the server has played again and said so.
void OnUnderflow(pa_stream*, void*) {
    g_ranDry = true;
    AskForTiming();
}

// What the server plays before a frame written now, in frames: from the heard clock, or from
// libpulse's interpolation when the clock has no report yet; false while the wait for the first
// report lasts.
bool LatencyFrames(pa_stream* stream, std::int64_t* frames) {
    const std::int64_t nowNs = ClockNs(CLOCK_MONOTONIC);
    std::int64_t originNs = 0;
    const bool waiting = pa_rtclock_now() - g_startUs < kFirstReportWaitUs;
    if ((!waiting || g_heard.count >= kSettledReports) && HeardOrigin(g_heard, nowNs, &originNs)) {
        const std::int64_t waitNs = originNs + FramesToNs(g_writtenFrames, kRate) - nowNs;
        *frames = std::max<std::int64_t>(0, waitNs * kRate / 1000000000);
        return true;
    }
    if (!g_started || waiting) {
        return false;
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) != 0 || negative != 0) {
        latency = 0;
    }
    *frames = static_cast<std::int64_t>(latency) * kRate / 1000000;
    return true;
}

void OnWriteRequest(pa_stream* stream, std::size_t bytes, void*) {
    g_lastRequestUs = pa_rtclock_now();
    while (bytes >= kFrameBytes) {
        const std::size_t frames = std::min(bytes / kFrameBytes, kChunkFrames);
        std::int64_t latency = 0;
        if (LatencyFrames(stream, &latency)) {
            g_pull(g_chunk, static_cast<int>(frames), latency);
        } else {
            std::fill_n(g_chunk, frames * kChannels, std::int16_t{0});
        }
        if (pa_stream_write(stream, g_chunk, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) !=
            0) {
            return;
        }
        g_writtenFrames += static_cast<std::int64_t>(frames);
        bytes -= frames * kFrameBytes;
    }
}

// Waits, the lock held, until ready says so, something failed, or the deadline passed.
template <typename Ready>
void WaitFor(Ready ready) {
    while (!ready() && !g_deadlinePassed) {
        pa_threaded_mainloop_wait(g_mainloop);
    }
}

// Frees the stream and the connection, the lock held.
void ReleaseLocked() {
    if (g_stream != nullptr) {
        pa_stream_set_state_callback(g_stream, nullptr, nullptr);
        pa_stream_set_write_callback(g_stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(g_stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(g_stream, nullptr, nullptr);
        pa_stream_disconnect(g_stream);
        pa_stream_unref(g_stream);
        g_stream = nullptr;
    }
    if (g_context != nullptr) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(g_mainloop);
        for (pa_time_event** event : {&g_deadline, &g_watch, &g_timing}) {
            if (*event != nullptr) {
                api->time_free(*event);
                *event = nullptr;
            }
        }
        pa_context_set_state_callback(g_context, nullptr, nullptr);
        pa_context_disconnect(g_context);
        pa_context_unref(g_context);
        g_context = nullptr;
    }
    g_open = false;
    g_started = false;
}

// Stops the mainloop's thread and frees it; the lock must not be held.
void StopMainloop() {
    pa_threaded_mainloop_stop(g_mainloop);
    pa_threaded_mainloop_free(g_mainloop);
    g_mainloop = nullptr;
}

// Connects and opens the stream, corked, the lock held.
PulseOpenResult OpenLocked(int bufferFrames) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(g_mainloop);
    g_context = pa_context_new(api, "linebeat");
    if (g_context == nullptr) {
        return PulseOpenResult::kNoServer;
    }
    pa_context_set_state_callback(g_context, OnContextState, nullptr);
    if (pa_context_connect(g_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) != 0) {
        return PulseOpenResult::kNoServer;
    }
    g_deadline =
        pa_context_rttime_new(g_context, pa_rtclock_now() + kAnswerUs, OnDeadline, nullptr);
    WaitFor([] {
        return pa_context_get_state(g_context) == PA_CONTEXT_READY ||
               !PA_CONTEXT_IS_GOOD(pa_context_get_state(g_context));
    });
    if (pa_context_get_state(g_context) != PA_CONTEXT_READY) {
        return PA_CONTEXT_IS_GOOD(pa_context_get_state(g_context)) ? PulseOpenResult::kNoAnswer
                                                                   : PulseOpenResult::kNoServer;
    }

    const pa_sample_spec sampleFormat = {PA_SAMPLE_S16NE, kRate, kChannels};
    g_stream = pa_stream_new(g_context, "linebeat", &sampleFormat, nullptr);
    if (g_stream == nullptr) {
        return PulseOpenResult::kNoServer;
    }
    pa_stream_set_state_callback(g_stream, OnStreamState, nullptr);
    pa_stream_set_write_callback(g_stream, OnWriteRequest, nullptr);
    pa_stream_set_latency_update_callback(g_stream, OnTimingUpdate, nullptr);
    pa_stream_set_underflow_callback(g_stream, OnUnderflow, nullptr);
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(bufferFrames * kFrameBytes);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(g_stream, nullptr, &attributes, flags, nullptr, nullptr) != 0) {
        return PulseOpenResult::kNoServer;
    }
    WaitFor([] {
        return pa_stream_get_state(g_stream) == PA_STREAM_READY ||
               !PA_STREAM_IS_GOOD(pa_stream_get_state(g_stream));
    });
    if (pa_stream_get_state(g_stream) != PA_STREAM_READY) {
        return PA_STREAM_IS_GOOD(pa_stream_get_state(g_stream)) ? PulseOpenResult::kNoAnswer
                                                                : PulseOpenResult::kNoServer;
    }
    // A buffer larger than the bound asks for sound less often than that: the bound grows.
    const pa_buffer_attr* held = pa_stream_get_buffer_attr(g_stream);
    if (held != nullptr) {
        g_silenceBoundUs = std::max(kAnswerUs, 2 * pa_bytes_to_usec(held->tlength, &sampleFormat));
    }
    api->time_free(g_deadline);
    g_deadline = nullptr;
    g_watch = pa_context_rttime_new(g_context, pa_rtclock_now() + kWatchPeriodUs, OnWatch, nullptr);
    g_timing = pa_context_rttime_new(g_context, pa_rtclock_now() + kTimingPeriodUs, OnTimingPeriod,
                                     nullptr);
    return PulseOpenResult::kOpened;
}

}  // namespace

PulseOpenResult OpenPulseOutput(int bufferFrames, PulsePullFunction pull, PulseLostFunction lost) {
    g_pull = pull;
    g_lostFunction = lost;
    g_deadlinePassed = false;
    g_lost = false;
    g_silenceBoundUs = kAnswerUs;
    g_timingAsked = false;
    g_ranDry = false;
    g_writtenFrames = 0;
    ResetHeardClock(&g_heard);
    g_mainloop = pa_threaded_mainloop_new();
    if (g_mainloop == nullptr) {
        return PulseOpenResult::kNoServer;
    }
    if (pa_threaded_mainloop_start(g_mainloop) != 0) {
        pa_threaded_mainloop_free(g_mainloop);
        g_mainloop = nullptr;
        return PulseOpenResult::kNoServer;
    }
    pa_threaded_mainloop_lock(g_mainloop);
    const PulseOpenResult result = OpenLocked(bufferFrames);
    if (result == PulseOpenResult::kOpened) {
        g_open = true;
    } else {
        ReleaseLocked();
    }
    pa_threaded_mainloop_unlock(g_mainloop);
    if (result != PulseOpenResult::kOpened) {
        StopMainloop();
    }
    return result;
}

void StartPulseOutput() {
    if (g_mainloop == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(g_mainloop);
    if (g_stream != nullptr && !g_started) {
        g_started = true;
        g_lastRequestUs = pa_rtclock_now();
        g_startUs = g_lastRequestUs;
        pa_operation* uncork = pa_stream_cork(g_stream, 0, nullptr, nullptr);
        if (uncork != nullptr) {
            pa_operation_unref(uncork);
        }
    }
    pa_threaded_mainloop_unlock(g_mainloop);
}

void ClosePulseOutput() {
    if (g_mainloop == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(g_mainloop);
    ReleaseLocked();
    pa_threaded_mainloop_unlock(g_mainloop);
    StopMainloop();
}
