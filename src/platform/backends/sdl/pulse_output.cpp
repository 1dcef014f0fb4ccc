// The show's sound on a PulseAudio server, through libpulse's threaded mainloop.
//
// The server asks for sound on the mainloop's thread; each request is filled through the pull,
// told how long the server still plays before the first new frame: pa_stream_get_latency, which
// counts what the stream holds and what the sink holds behind it, interpolated between the
// server's timing updates (which come by themselves). That is the clock of this transport: the
// server's own account of when a frame is heard, whatever its buffer (PULSE_LATENCY_MSEC, a
// desktop's settings, PipeWire's quantum).
//
// The main thread never waits on the server for long: opening waits kPulseAnswerMs at most, and
// starting and closing send their requests without waiting for an answer. While the stream plays,
// a timer on the mainloop watches that the server keeps asking for sound; a server that went away
// or stopped asking is given up, once, through the loss function.
#include "platform/backends/sdl/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kFrameBytes = kChannels * sizeof(std::int16_t);
constexpr std::size_t kChunkFrames = 4096;    // the most one pull fills
constexpr pa_usec_t kWatchPeriodUs = 250000;  // how often the watch looks
constexpr pa_usec_t kMicrosPerMilli = 1000;
constexpr pa_usec_t kAnswerUs = kPulseAnswerMs * kMicrosPerMilli;

// Everything below is guarded by the mainloop's lock, and is touched on the mainloop's thread or
// by the main thread holding that lock.
pa_threaded_mainloop* g_mainloop = nullptr;
pa_context* g_context = nullptr;
pa_stream* g_stream = nullptr;
pa_time_event* g_deadline = nullptr;  // while opening: the end of the wait for the server
pa_time_event* g_watch = nullptr;     // while open: the look at the server's requests
bool g_deadlinePassed = false;
bool g_open = false;                     // opened: from now on a failure is a loss
bool g_started = false;                  // the stream plays; the server must keep asking for sound
bool g_lost = false;                     // the sound was given up
pa_usec_t g_lastRequestUs = 0;           // pa_rtclock_now() of the last request, or of the start
pa_usec_t g_silenceBoundUs = kAnswerUs;  // the longest a playing stream may go without a request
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

// What the server plays before a frame written now, in frames; 0 until it has told.
std::int64_t LatencyFrames(pa_stream* stream) {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) != 0 || negative != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(latency) * kRate / 1000000;
}

void OnWriteRequest(pa_stream* stream, std::size_t bytes, void*) {
    g_lastRequestUs = pa_rtclock_now();
    while (bytes >= kFrameBytes) {
        const std::size_t frames = std::min(bytes / kFrameBytes, kChunkFrames);
        g_pull(g_chunk, static_cast<int>(frames), LatencyFrames(stream));
        if (pa_stream_write(stream, g_chunk, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) !=
            0) {
            return;
        }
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
        pa_stream_disconnect(g_stream);
        pa_stream_unref(g_stream);
        g_stream = nullptr;
    }
    if (g_context != nullptr) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(g_mainloop);
        for (pa_time_event** event : {&g_deadline, &g_watch}) {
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
    return PulseOpenResult::kOpened;
}

}  // namespace

PulseOpenResult OpenPulseOutput(int bufferFrames, PulsePullFunction pull, PulseLostFunction lost) {
    g_pull = pull;
    g_lostFunction = lost;
    g_deadlinePassed = false;
    g_lost = false;
    g_silenceBoundUs = kAnswerUs;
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
