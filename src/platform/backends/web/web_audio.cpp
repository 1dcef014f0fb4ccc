// The audio library on the page. In real time a module plays through the module player in wasm,
// or a sound file through the stream decoder in wasm (web_stream.cpp); its sound goes to an
// AudioWorklet of the page in chunks rendered ahead, and each note's sync is called when the note
// is heard: its sample position mapped to the context's output timestamp. A sound file has the
// notes the sound analysis hears in it when the run reacts (the stream's block hook, as
// natively), none otherwise. A run that listens
// plays nothing: the page's live input (a microphone or a shared tab, recorded by the worklet)
// goes through the sound analysis' live mode as it comes, and each note's sync runs at once. In
// virtual time the notes of an events script fire at their exact times, as in linebeat-capture.
#include <emscripten.h>
#include <samplerate.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "audio/analysis/sound_analysis.h"
#include "audio/library/audio_library.h"
#include "audio/player/module_player.h"
#include "audio/source/music_source.h"
#include "platform/backends/web/web_backend.h"
#include "platform/shared/messages/message_core.h"

namespace {

constexpr std::size_t kChunkFrames = 2048;              // frames rendered and handed over at a time
constexpr double kAheadFrames = kModuleSampleRate / 5;  // keep 200 ms of sound queued
constexpr std::size_t kAnalysisBlockFrames = 4096;      // frames of live input analysed at a time
// A run that listens takes what was recorded every 3 ms: its next "due" lies this far ahead, and
// the message loop wakes 5 ms before what is due.
constexpr double kListenPollMs = 8.0;

// A note or the end, at its sample position (real time) or millisecond (virtual time).
struct PendingEvent {
    std::int64_t position;
    DWORD type;
    DWORD instrument;
    DWORD note;
    DWORD data;
};

bool g_playing = false;  // the channel plays and has not reached its end

// Real time: the module or the sound file, and what of it has been handed to the page.
ModulePlayer* g_module = nullptr;
PageStream* g_stream = nullptr;              // the channel's sound file
bool g_live = false;                         // the channel is the page's live input
std::int64_t g_liveFrames = 0;               // frames of it analysed so far
SoundAnalyzer* g_analyzer = nullptr;         // while the run listens: the live analysis
std::vector<ModuleNoteEvent> g_heardEvents;  // the notes one step of the analysis gave
float g_floatBlock[kAnalysisBlockFrames * 2];
std::int16_t g_analysisBlock[kAnalysisBlockFrames * 2];
std::int64_t g_framesRendered = 0;
bool g_endQueued = false;
std::deque<PendingEvent> g_pending;
std::vector<ModuleNoteEvent> g_chunkEvents;
std::int16_t g_chunk[kChunkFrames * 2];
std::string g_modulePath;  // the module's file, played again from its start for a seek back

// Virtual time: the notes of the events script, played from the play call.
MusicSource g_script;
bool g_scriptLoaded = false;  // parsed, whether valid or not
bool g_scriptValid = false;
std::uint64_t g_playStart = 0;
std::size_t g_nextNote = 0;
bool g_endFired = false;

// clang-format off
EM_JS(int, WebAudioOpen, (), {
    return Module.linebeatAudio && Module.linebeatAudio.open() ? 1 : 0;
});
EM_JS(void, WebAudioStart, (), {
    if (Module.linebeatAudio) Module.linebeatAudio.start();
});
EM_JS(void, WebAudioClose, (), {
    if (Module.linebeatAudio) Module.linebeatAudio.close();
});
EM_JS(double, WebAudioQueuedFrames, (), {
    return Module.linebeatAudio ? Module.linebeatAudio.queuedFrames() : 0;
});
EM_JS(void, WebAudioPost, (const std::int16_t* stereo, int frames, double start), {
    if (Module.linebeatAudio) Module.linebeatAudio.post(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2), start);
});
EM_JS(double, WebAudioHeardAt, (double frame), {
    return Module.linebeatAudio ? Module.linebeatAudio.heardAt(frame) : -1;
});
EM_JS(double, WebAudioDueAt, (double frame), {
    return Module.linebeatAudio ? Module.linebeatAudio.dueAt(frame) : -1;
});
EM_JS(double, WebAudioAvOffsetMs, (), {
    return Module.linebeatAudio && Module.linebeatAudio.avOffsetMs ? Module.linebeatAudio.avOffsetMs() : 0;
});
EM_JS(int, WebListenRead, (float* stereo, int frames), {
    return Module.linebeatAudio ? Module.linebeatAudio.readLive(HEAPF32.subarray(stereo >> 2, (stereo >> 2) + frames * 2)) : 0;
});
EM_JS(void, WebListenStart, (), {
    if (Module.linebeatAudio) Module.linebeatAudio.startLive();
});
EM_JS(void, WebAudioPause, (int paused), {
    if (Module.linebeatAudio) Module.linebeatAudio.pause(paused !== 0);
});
EM_JS(void, WebAudioFlush, (double frame), {
    if (Module.linebeatAudio) Module.linebeatAudio.flush(frame);
});
EM_JS(double, WebAudioPlayedFrames, (), {
    return Module.linebeatAudio ? Module.linebeatAudio.played : 0;
});
EM_JS(void, WebAudioVolume, (int percent), {
    if (Module.linebeatAudio) Module.linebeatAudio.setVolume(percent / 100);
});
EM_JS(void, WebAudioSyncRan, (int type, int instrument, int note, int volume, double frame, double heard, double due), {
    if (Module.linebeatAudio) Module.linebeatAudio.syncRan(type, instrument, note, volume, frame, heard, due);
});
// clang-format on

// Notes of the module or of the sound analysis, kept for their syncs until each is heard.
void QueueNotes(const std::vector<ModuleNoteEvent>& events) {
    for (const ModuleNoteEvent& event : events) {
        const DWORD note = static_cast<DWORD>(event.note);
        g_pending.push_back({event.frame, BASS_SYNC_MUSICINST, static_cast<DWORD>(event.instrument),
                             note, SyncNoteData(note, static_cast<DWORD>(event.volume))});
    }
}

// The frames in g_floatBlock as 16-bit stereo, converted as the native stream decoder converts
// them (libsamplerate's float to short); how many.
std::size_t ToShorts(int got, std::int16_t* stereo) {
    const std::size_t count = got > 0 ? static_cast<std::size_t>(got) * 2 : 0;
    src_float_to_short_array(g_floatBlock, stereo, static_cast<int>(count));
    return count / 2;
}

// A run that listens: analyses what the page recorded since the last call and runs the syncs of
// the notes found at once.
void HearLive() {
    for (;;) {
        const std::size_t got = ToShorts(
            WebListenRead(g_floatBlock, static_cast<int>(kAnalysisBlockFrames)), g_analysisBlock);
        if (got == 0) {
            return;
        }
        g_heardEvents.clear();
        AnalyzeSound(g_analyzer, g_analysisBlock, got, &g_heardEvents);
        g_liveFrames += static_cast<std::int64_t>(got);
        const double now = emscripten_get_now();
        for (const ModuleNoteEvent& event : g_heardEvents) {
            const DWORD note = static_cast<DWORD>(event.note);
            const DWORD data = SyncNoteData(note, static_cast<DWORD>(event.volume));
            WebAudioSyncRan(static_cast<int>(BASS_SYNC_MUSICINST), event.instrument, event.note,
                            event.volume, static_cast<double>(event.frame), now, now);
            RunHeardSyncs({BASS_SYNC_MUSICINST, static_cast<DWORD>(event.instrument), note, data,
                           static_cast<std::uint64_t>(event.frame)});
        }
    }
}

// The next chunk of the sound file into g_chunk, with the notes heard in it and ahead of it; how
// many frames. The end lies at the sound's last frame, after every note.
std::size_t RenderStream() {
    g_chunkEvents.clear();
    const std::size_t done = ReadPageStream(g_stream, g_chunk, kChunkFrames, &g_chunkEvents);
    QueueNotes(g_chunkEvents);
    g_endQueued = done == 0;
    return done;
}

// Real time: renders and hands over chunks until the page holds enough sound, and keeps each
// chunk's notes and the end for the syncs.
void FeedDevice() {
    while (g_playing && !g_endQueued && WebAudioQueuedFrames() < kAheadFrames) {
        std::size_t done = 0;
        if (g_stream != nullptr) {
            done = RenderStream();
        } else {
            g_chunkEvents.clear();
            done = RenderModule(g_module, g_chunk, kChunkFrames, &g_chunkEvents);
            QueueNotes(g_chunkEvents);
            g_endQueued = ModuleEnded(g_module);
        }
        if (done > 0) {
            WebAudioPost(g_chunk, static_cast<int>(done), static_cast<double>(g_framesRendered));
            g_framesRendered += static_cast<std::int64_t>(done);
        }
        if (g_endQueued) {
            const std::int64_t end =
                g_stream != nullptr ? g_framesRendered : ModuleEndFrame(g_module);
            g_pending.push_back({end, BASS_SYNC_END, 0, 0, 0});
        }
    }
}

// Real time: the syncs of every event whose sound has been heard (moved by the page's
// ?av-offset), in order.
void FireHeard() {
    while (g_playing && !g_pending.empty()) {
        const PendingEvent event = g_pending.front();
        // One reading of when the frame is heard decides and is recorded: the output timestamp
        // moves between two readings, and a second one could put the sync before its time.
        const double heard = WebAudioHeardAt(static_cast<double>(event.position));
        const double due = heard < 0 ? -1 : heard + WebAudioAvOffsetMs();
        if (due < 0 || due > emscripten_get_now()) {
            return;
        }
        g_pending.pop_front();
        WebAudioSyncRan(static_cast<int>(event.type), static_cast<int>(event.instrument),
                        static_cast<int>(event.note), static_cast<int>(event.data >> 16),
                        static_cast<double>(event.position), heard, due);
        if (event.type == BASS_SYNC_END) {
            g_playing = false;
        }
        RunHeardSyncs({event.type, event.instrument, event.note, event.data,
                       static_cast<std::uint64_t>(event.position)});
    }
}

// Virtual time: a note at millisecond m of music time fires at the first retrieval at or after
// the play call's time plus m, as on the virtual backend.
void FireVirtual(std::uint64_t now) {
    while (g_playing && g_nextNote < g_script.notes.size() &&
           g_script.notes[g_nextNote].position <= now - g_playStart) {
        const MusicNote& note = g_script.notes[g_nextNote++];
        RunHeardSyncs({BASS_SYNC_MUSICINST, note.instrument, note.note,
                       SyncNoteData(note.note, note.volume), note.position});
    }
    if (g_playing && g_script.hasEnd && !g_endFired && g_script.endPosition <= now - g_playStart) {
        g_endFired = true;
        g_playing = false;
        RunHeardSyncs({BASS_SYNC_END, 0, 0, 0, g_script.endPosition});
    }
}

// Virtual time: reads the events script once; false (after reporting why) when it is no script.
bool LoadScript() {
    if (!g_scriptLoaded) {
        g_scriptLoaded = true;
        std::string error;
        g_scriptValid = ParseEventsScript(WebConfig().eventsScript, "events", &g_script, &error);
        if (!g_scriptValid) {
            WebReportLine("error " + error);
        }
    }
    return g_scriptValid;
}

// Virtual time: the show's clock, which stands still while the show is paused; the music
// follows it, as on the virtual backend.
std::uint64_t ShowNow() {
    return WebVirtualNow() - MessageClockHeldMilliseconds();
}

// Frees the channel's sound.
void CloseChannel() {
    CloseModulePlayer(g_module);
    g_module = nullptr;
    CloseSoundAnalyzer(g_analyzer);
    g_analyzer = nullptr;
    ClosePageStream(g_stream);
    g_stream = nullptr;
    g_live = false;
    g_liveFrames = 0;
    g_playing = false;
    g_framesRendered = 0;
    g_endQueued = false;
    g_pending.clear();
}

}  // namespace

void WebAudioPoll() {
    if (WebConfig().virtualTime) {
        FireVirtual(ShowNow());
        return;
    }
    if (g_live) {
        if (g_playing && g_analyzer != nullptr) {
            HearLive();
        }
        return;
    }
    FireHeard();
    FeedDevice();
}

double WebAudioNextDueMs() {
    if (g_live && g_playing) {
        return emscripten_get_now() + kListenPollMs;
    }
    if (WebConfig().virtualTime || !g_playing || g_pending.empty()) {
        return -1;
    }
    return WebAudioDueAt(static_cast<double>(g_pending.front().position));
}

bool WebAudioMusicCanEnd() {
    return LoadScript() && g_script.hasEnd;
}

namespace {

// The page's audio context, made at the click that started the show; none in virtual time.
bool OpenTransport() {
    return WebConfig().virtualTime || WebAudioOpen() != 0;
}

void StartTransport() {
    if (!WebConfig().virtualTime) {
        WebAudioStart();
    }
}

// Real time: the user's sound file, opened by libsndfile from the page's File (its header only)
// or, for a file libsndfile does not open, the sound the browser decoded from it; none when the
// page has neither (a module, or a file nothing decodes), and none in virtual time. The path is
// not read here. When the run reacts, the stream's block hook (the sound analysis) hears it.
bool LoadStream(const char*) {
    if (WebConfig().virtualTime) {
        return false;
    }
    // A run that listens: the live input is the stream, whatever the file.
    if (WebConfig().listen) {
        CloseChannel();
        g_analyzer = OpenSoundAnalyzer(AnalysisMode::kLive);
        if (g_analyzer == nullptr) {
            std::fprintf(stderr, "linebeat: the sound analysis cannot start\n");
        }
        g_heardEvents.reserve(256);
        g_live = true;
        return true;
    }
    std::string error;
    PageStream* stream = OpenPageStream(&error);
    if (stream == nullptr) {
        if (!error.empty()) {
            std::fprintf(stderr, "linebeat: %s\n", error.c_str());
        }
        return false;
    }
    CloseChannel();
    g_stream = stream;
    g_chunkEvents.reserve(4096);
    return true;
}

// Virtual time: the events script stands in for the file. Real time: the file, from the page's
// memory file system, through the module player.
bool LoadModule(const char* path) {
    if (WebConfig().virtualTime) {
        if (!LoadScript()) {
            return false;
        }
        CloseChannel();
        return true;
    }
    if (WebConfig().listen) {
        return false;
    }
    std::string error;
    ModulePlayer* module = OpenModulePlayer(path, &error);
    if (module == nullptr) {
        std::fprintf(stderr, "linebeat: %s\n", error.c_str());
        return false;
    }
    CloseChannel();
    g_module = module;
    g_modulePath = path;
    g_chunkEvents.reserve(4096);
    return true;
}

// The channel plays from its start: in virtual time from the play call's time.
void PlayChannel() {
    g_playing = true;
    if (WebConfig().virtualTime) {
        g_playStart = ShowNow();
        g_nextNote = 0;
        g_endFired = false;
    } else if (g_live) {
        WebListenStart();  // what the input recorded before the show listened is not heard
    } else {
        FeedDevice();
    }
}

// The sound stops at once and the music is forgotten.
void CloseTransport() {
    if (!WebConfig().virtualTime) {
        WebAudioClose();
    }
    CloseChannel();
}

// The player's controls. Real time: the worklet holds what it was given and plays silence while
// paused, and no sync is due meanwhile (the page forgets when the music sounds until it plays
// again); in virtual time the music follows the show's clock, which the pause holds.
void PauseChannel(bool paused) {
    if (!WebConfig().virtualTime && !g_live) {
        WebAudioPause(paused ? 1 : 0);
    }
}

// The music heard: the frames the worklet has played, or the music time reached.
std::uint64_t ChannelPosition() {
    if (WebConfig().virtualTime) {
        // A seek may have put music time 0 after the show's start: the distance wraps.
        const auto musicTime = static_cast<std::int64_t>(ShowNow() - g_playStart);
        return musicTime > 0
                   ? (static_cast<std::uint64_t>(musicTime) * kModuleSampleRate + 999) / 1000
                   : 0;
    }
    return static_cast<std::uint64_t>(WebAudioPlayedFrames());
}

// A module renders from the frame on: unheard up to it (from its start again for a frame behind),
// so that its notes from there on are those of the module played through; the frame it reached.
std::int64_t RenderModuleTo(std::int64_t target) {
    if (target < g_framesRendered) {
        std::string error;
        ModulePlayer* fresh = OpenModulePlayer(g_modulePath, &error);
        if (fresh == nullptr) {
            return -1;
        }
        CloseModulePlayer(g_module);
        g_module = fresh;
        g_framesRendered = 0;
    }
    while (g_framesRendered < target && !ModuleEnded(g_module)) {
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(target - g_framesRendered, kChunkFrames));
        const std::size_t done = RenderModule(g_module, g_chunk, wanted, nullptr);
        if (done == 0) {
            break;
        }
        g_framesRendered += static_cast<std::int64_t>(done);
    }
    return g_framesRendered;
}

// Real time: what the worklet holds is dropped with the notes still to be heard, and the music
// is rendered from the frame on: a module as RenderModuleTo does, a sound file read from there
// with its analysis begun afresh there, as if the file began there (SeekPageStream). Virtual
// time: the music time jumps to the frame's, and the notes from there on fire at their times.
bool SeekChannel(std::uint64_t frame) {
    if (!g_playing || g_live) {
        return false;
    }
    if (WebConfig().virtualTime) {
        const std::uint64_t musicTime = (frame * 1000 + kModuleSampleRate - 1) / kModuleSampleRate;
        g_playStart = ShowNow() - musicTime;
        g_nextNote = 0;
        while (g_nextNote < g_script.notes.size() &&
               g_script.notes[g_nextNote].position < musicTime) {
            ++g_nextNote;
        }
        g_endFired = false;
        return true;
    }
    const std::int64_t target = g_stream != nullptr
                                    ? SeekPageStream(g_stream, static_cast<std::int64_t>(frame))
                                    : RenderModuleTo(static_cast<std::int64_t>(frame));
    if (target < 0) {
        return false;
    }
    g_framesRendered = target;
    g_endQueued = false;
    g_pending.clear();
    WebAudioFlush(static_cast<double>(target));
    FeedDevice();
    return true;
}

void SetChannelVolume(int percent) {
    if (!WebConfig().virtualTime) {
        WebAudioVolume(percent);
    }
}

}  // namespace

const AudioTransport kAudioTransport = {
    OpenTransport, StartTransport, LoadStream,   LoadModule,      PlayChannel, CloseTransport,
    nullptr,       nullptr,        PauseChannel, ChannelPosition, SeekChannel, SetChannelVolume,
};
