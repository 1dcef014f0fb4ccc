// The live source of linebeat --listen on PulseAudio (and PipeWire's PulseAudio service): a
// record stream of 44,100 Hz 16-bit stereo read in fragments of one analysis hop (5.8 ms) on the
// threaded main loop's thread, analysed live as it comes, the notes handed to the real-time
// layer's sync thread at once.
//
// With LINEBEAT_LISTEN_TRACE set, standard error also gets what a timing test needs, on the
// monotonic clock of the audio layer (AudioClockNs): "listen: first sound at frame F" once, for
// each fragment read "listen: frame R left the server at T" (R frames read so far; T the time
// the next frame was recorded, the stream's latency before now), and for each note as its sync
// runs "listen: note I at frame F fired at T".
#include "audio/listen/listener.h"

#include <pulse/pulseaudio.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/analysis/sound_analysis.h"
#include "audio/mixer/realtime_audio.h"

namespace {

constexpr pa_sample_spec kSampleSpec = {PA_SAMPLE_S16LE, kModuleSampleRate, kModuleOutputChannels};
constexpr std::size_t kFrameBytes = 2 * kModuleOutputChannels;
// A fragment of one analysis hop: each hop is analysed as soon as it is recorded.
constexpr std::uint32_t kFragmentBytes = kAnalysisHopFrames * kFrameBytes;
constexpr std::size_t kHoleFrames = 1024;  // silence fed at a time for a hole in the stream

// Set up by main() before the show starts.
std::string g_source;  // the name PulseAudio knows it by
std::string g_label;   // how the messages name it
bool g_trace = false;

// The recording, owned by the main thread while it starts and stops it; its callbacks run on
// the main loop's thread.
pa_threaded_mainloop* g_loop = nullptr;
pa_context* g_context = nullptr;
pa_stream* g_stream = nullptr;
// The main loop thread's own.
SoundAnalyzer* g_analyzer = nullptr;
std::vector<ModuleNoteEvent> g_notes;
std::int16_t g_silence[kHoleFrames * kModuleOutputChannels];
std::int64_t g_framesRead = 0;
bool g_soundHeard = false;
bool g_streamReady = false;
bool g_contextReady = false;
bool g_reported = false;  // one line says why listening stopped, once

void Report(const std::string& why) {
    if (g_reported) {
        return;
    }
    g_reported = true;
    ReportAudioProblem(why + "; the show goes on with nothing to follow");
}

std::string ContextError() {
    return pa_strerror(pa_context_errno(g_context));
}

void Analyze(const std::int16_t* stereo, std::size_t frames) {
    if (g_trace && !g_soundHeard) {
        for (std::size_t i = 0; i < frames * kModuleOutputChannels; ++i) {
            if (stereo[i] != 0) {
                g_soundHeard = true;
                std::fprintf(stderr, "listen: first sound at frame %" PRId64 "\n",
                             g_framesRead + static_cast<std::int64_t>(i / kModuleOutputChannels));
                break;
            }
        }
    }
    AnalyzeSound(g_analyzer, stereo, frames, &g_notes);
    g_framesRead += static_cast<std::int64_t>(frames);
}

// Takes every fragment recorded so far; a hole in the stream is heard as silence, so that the
// frames keep their places.
void OnRead(pa_stream* stream, std::size_t, void*) {
    g_notes.clear();
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
           bytes > 0) {
        const std::size_t frames = bytes / kFrameBytes;
        if (data != nullptr) {
            Analyze(static_cast<const std::int16_t*>(data), frames);
        } else {
            for (std::size_t done = 0; done < frames; done += kHoleFrames) {
                Analyze(g_silence, std::min(kHoleFrames, frames - done));
            }
        }
        pa_stream_drop(stream);
    }
    if (!g_notes.empty()) {
        FireLiveNotes(g_notes.data(), g_notes.size());
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (g_trace && pa_stream_get_latency(stream, &latency, &negative) == 0) {
        const std::int64_t latencyNs =
            static_cast<std::int64_t>(latency) * 1000 * (negative != 0 ? -1 : 1);
        std::fprintf(stderr, "listen: frame %" PRId64 " left the server at %" PRId64 "\n",
                     g_framesRead, AudioClockNs() - latencyNs);
    }
}

void OnStreamState(pa_stream* stream, void*) {
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            g_streamReady = true;
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            if (g_streamReady) {
                Report("stopped listening to " + g_label + ": the source went away (" +
                       ContextError() + ")");
            } else if (pa_context_errno(g_context) == PA_ERR_NOENTITY) {
                Report("cannot listen to " + g_label + ": no such source");
            } else {
                Report("cannot listen to " + g_label + ": " + ContextError());
            }
            break;
        default:
            break;
    }
}

void ConnectStream() {
    g_stream = pa_stream_new(g_context, "linebeat --listen", &kSampleSpec, nullptr);
    if (g_stream == nullptr) {
        Report("cannot listen to " + g_label + ": " + ContextError());
        return;
    }
    pa_stream_set_state_callback(g_stream, OnStreamState, nullptr);
    pa_stream_set_read_callback(g_stream, OnRead, nullptr);
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xFF, sizeof attributes);  // the server's choice, but for:
    attributes.fragsize = kFragmentBytes;
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(g_stream, g_source.c_str(), &attributes, flags) < 0) {
        Report("cannot listen to " + g_label + ": " + ContextError());
    }
}

void OnContextState(pa_context* context, void*) {
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            g_contextReady = true;
            ConnectStream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            if (g_contextReady) {
                Report("stopped listening to " + g_label + ": the sound server went away (" +
                       ContextError() + ")");
            } else {
                Report("cannot listen to " + g_label + ": no sound server (" + ContextError() +
                       ")");
            }
            break;
        default:
            break;
    }
}

// Connects to the server (never starting one) and records from the source; what fails is
// reported from the main loop's thread as it happens.
void StartListening() {
    g_analyzer = OpenSoundAnalyzer(AnalysisMode::kLive);
    g_loop = pa_threaded_mainloop_new();
    if (g_analyzer == nullptr || g_loop == nullptr) {
        Report("cannot listen to " + g_label + ": out of memory");
        return;
    }
    g_context = pa_context_new(pa_threaded_mainloop_get_api(g_loop), "linebeat");
    if (g_context == nullptr) {
        Report("cannot listen to " + g_label + ": out of memory");
        return;
    }
    pa_context_set_state_callback(g_context, OnContextState, nullptr);
    if (pa_context_connect(g_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Report("cannot listen to " + g_label + ": no sound server (" + ContextError() + ")");
        return;
    }
    if (pa_threaded_mainloop_start(g_loop) < 0) {
        Report("cannot listen to " + g_label + ": the recording thread did not start");
    }
}

// Stops the main loop's thread first, so that no callback runs while the rest is freed.
void StopListening() {
    if (g_loop != nullptr) {
        pa_threaded_mainloop_stop(g_loop);
    }
    // Our own disconnection is no problem to report.
    if (g_stream != nullptr) {
        pa_stream_set_state_callback(g_stream, nullptr, nullptr);
        pa_stream_disconnect(g_stream);
        pa_stream_unref(g_stream);
        g_stream = nullptr;
    }
    if (g_context != nullptr) {
        pa_context_set_state_callback(g_context, nullptr, nullptr);
        pa_context_disconnect(g_context);
        pa_context_unref(g_context);
        g_context = nullptr;
    }
    if (g_loop != nullptr) {
        pa_threaded_mainloop_free(g_loop);
        g_loop = nullptr;
    }
    CloseSoundAnalyzer(g_analyzer);
    g_analyzer = nullptr;
}

void TraceFired(const ModuleNoteEvent& note, std::int64_t nowNs) {
    if (g_trace) {
        std::fprintf(stderr, "listen: note %d at frame %" PRId64 " fired at %" PRId64 "\n",
                     note.instrument, note.frame, nowNs);
    }
}

const LiveSource kPulseSource = {StartListening, StopListening, TraceFired};

}  // namespace

std::string ListenSourceName(const std::string& source) {
    if (source.empty()) {
        return "@DEFAULT_MONITOR@";
    }
    return source == "mic" ? "@DEFAULT_SOURCE@" : source;
}

void EnableListening(const std::string& source) {
    g_source = ListenSourceName(source);
    g_label = source.empty()    ? "what the computer plays (" + g_source + ")"
              : source == "mic" ? "the default input (" + g_source + ")"
                                : g_source;
    g_trace = std::getenv("LINEBEAT_LISTEN_TRACE") != nullptr;
    g_notes.reserve(64);
    UseLiveSource(&kPulseSource);
}
