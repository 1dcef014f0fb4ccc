// The audio library on the page. In real time a module plays through the module player in wasm;
// its sound goes to an AudioWorklet of the page in chunks rendered ahead, and each note's sync is
// called when the note is heard: its sample position mapped to the context's output timestamp.
// In virtual time the notes of an events script fire at their exact times, as in
// linebeat-capture. Sampled sound files are not played on the page: the page declines them.
#include <emscripten.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/backends/virtual/music_source.h"
#include "platform/backends/web/web_backend.h"
#include "platform/shared/audio/sync_rules.h"
#include "platform/shared/player/module_player.h"

namespace {

constexpr std::size_t kChunkFrames = 2048;              // frames rendered and handed over at a time
constexpr double kAheadFrames = kModuleSampleRate / 5;  // keep 200 ms of sound queued

// A note or the end, at its sample position (real time) or millisecond (virtual time).
struct PendingEvent {
    std::int64_t position;
    DWORD type;
    DWORD instrument;
    DWORD note;
    DWORD data;
};

bool g_initialised = false;
DWORD g_channel = 0;
bool g_playing = false;
SyncList g_syncs;

// Real time: the module and what of it has been handed to the page.
ModulePlayer* g_module = nullptr;
std::int64_t g_framesRendered = 0;
bool g_endQueued = false;
std::deque<PendingEvent> g_pending;
std::vector<ModuleNoteEvent> g_chunkEvents;
std::int16_t g_chunk[kChunkFrames * 2];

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
EM_JS(void, WebAudioSyncRan, (int type, int instrument, double frame, double heard), {
    if (Module.linebeatAudio) Module.linebeatAudio.syncRan(type, instrument, frame, heard);
});
// clang-format on

void RunSyncs(DWORD type, DWORD instrument, DWORD note, DWORD data) {
    // The list is copied: a sync may register more.
    const SyncList list = g_syncs;
    for (int i = 0; i < list.count; ++i) {
        const SyncRecord& sync = list.syncs[i];
        if (!g_initialised || sync.type != type) {
            continue;
        }
        if (type == BASS_SYNC_MUSICINST && !SyncWantsNote(sync.param, instrument, note)) {
            continue;
        }
        sync.proc(sync.handle, g_channel, data, sync.user);
    }
}

// Real time: renders and hands over chunks until the page holds enough sound, and keeps each
// chunk's notes and the end for the syncs.
void FeedDevice() {
    while (g_playing && !g_endQueued && WebAudioQueuedFrames() < kAheadFrames) {
        g_chunkEvents.clear();
        const std::size_t done = RenderModule(g_module, g_chunk, kChunkFrames, &g_chunkEvents);
        for (const ModuleNoteEvent& event : g_chunkEvents) {
            const DWORD note = static_cast<DWORD>(event.note);
            g_pending.push_back({event.frame, BASS_SYNC_MUSICINST,
                                 static_cast<DWORD>(event.instrument), note,
                                 SyncNoteData(note, static_cast<DWORD>(event.volume))});
        }
        if (done > 0) {
            WebAudioPost(g_chunk, static_cast<int>(done), static_cast<double>(g_framesRendered));
            g_framesRendered += static_cast<std::int64_t>(done);
        }
        if (ModuleEnded(g_module)) {
            g_endQueued = true;
            g_pending.push_back({ModuleEndFrame(g_module), BASS_SYNC_END, 0, 0, 0});
        }
    }
}

// Real time: the syncs of every event whose sound has been heard, in order.
void FireHeard() {
    while (g_playing && !g_pending.empty()) {
        const PendingEvent event = g_pending.front();
        const double heard = WebAudioHeardAt(static_cast<double>(event.position));
        if (heard < 0 || heard > emscripten_get_now()) {
            return;
        }
        g_pending.pop_front();
        WebAudioSyncRan(static_cast<int>(event.type), static_cast<int>(event.instrument),
                        static_cast<double>(event.position), heard);
        if (event.type == BASS_SYNC_END) {
            g_playing = false;
        }
        RunSyncs(event.type, event.instrument, event.note, event.data);
    }
}

// Virtual time: a note at millisecond m of music time fires at the first retrieval at or after
// the play call's time plus m, as on the virtual backend.
void FireVirtual(std::uint64_t now) {
    while (g_playing && g_nextNote < g_script.notes.size() &&
           g_script.notes[g_nextNote].position <= now - g_playStart) {
        const MusicNote& note = g_script.notes[g_nextNote++];
        RunSyncs(BASS_SYNC_MUSICINST, note.instrument, note.note,
                 SyncNoteData(note.note, note.volume));
    }
    if (g_playing && g_script.hasEnd && !g_endFired && g_script.endPosition <= now - g_playStart) {
        g_endFired = true;
        g_playing = false;
        RunSyncs(BASS_SYNC_END, 0, 0, 0);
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

void CloseChannel() {
    CloseModulePlayer(g_module);
    g_module = nullptr;
    g_channel = 0;
    g_playing = false;
    g_framesRendered = 0;
    g_endQueued = false;
    g_pending.clear();
    g_syncs.count = 0;
}

}  // namespace

void WebAudioPoll() {
    if (WebConfig().virtualTime) {
        FireVirtual(WebVirtualNow());
        return;
    }
    FireHeard();
    FeedDevice();
}

double WebAudioNextDueMs() {
    if (WebConfig().virtualTime || !g_playing || g_pending.empty()) {
        return -1;
    }
    return WebAudioHeardAt(static_cast<double>(g_pending.front().position));
}

bool WebAudioMusicCanEnd() {
    return LoadScript() && g_script.hasEnd;
}

// The page's audio context, made at the click that started the show; 0 when there is none.
BOOL WINAPI BASS_Init(int, DWORD, DWORD, HWND) {
    if (g_initialised) {
        return FALSE;
    }
    if (!WebConfig().virtualTime && WebAudioOpen() == 0) {
        return FALSE;
    }
    g_initialised = true;
    return TRUE;
}

// Sampled sound files are declined on the page (the page says so when one is chosen).
HSTREAM WINAPI BASS_StreamCreateFile(BOOL, const void*, DWORD, DWORD, DWORD) {
    return 0;
}

// Virtual time: the events script stands in for the file. Real time: the file, from the page's
// memory file system, through the module player.
HMUSIC WINAPI BASS_MusicLoad(BOOL memory, const void* file, DWORD offset, DWORD length, DWORD) {
    if (!g_initialised || memory || file == nullptr || offset != 0 || length != 0) {
        return 0;
    }
    CloseChannel();
    if (WebConfig().virtualTime) {
        if (!LoadScript()) {
            return 0;
        }
        g_channel = kModuleHandle;
        return kModuleHandle;
    }
    std::string error;
    g_module = OpenModulePlayer(static_cast<const char*>(file), &error);
    if (g_module == nullptr) {
        std::fprintf(stderr, "linebeat: %s\n", error.c_str());
        return 0;
    }
    g_chunkEvents.reserve(4096);
    g_channel = kModuleHandle;
    return kModuleHandle;
}

HSYNC WINAPI BASS_ChannelSetSync(DWORD channel, DWORD type, DWORD param, SYNCPROC* proc,
                                 DWORD user) {
    if (!g_initialised || channel == 0 || channel != g_channel) {
        return 0;
    }
    return AddSync(g_syncs, type, param, proc, user);
}

BOOL WINAPI BASS_Start() {
    if (!g_initialised) {
        return FALSE;
    }
    if (!WebConfig().virtualTime) {
        WebAudioStart();
    }
    return TRUE;
}

BOOL WINAPI BASS_StreamPlay(HSTREAM, BOOL, DWORD) {
    return FALSE;
}

// The module plays once, from its start.
BOOL WINAPI BASS_MusicPlayEx(HMUSIC module, DWORD, int, BOOL) {
    if (!g_initialised || module == 0 || module != g_channel || g_playing) {
        return FALSE;
    }
    g_playing = true;
    if (WebConfig().virtualTime) {
        g_playStart = WebVirtualNow();
        g_nextNote = 0;
        g_endFired = false;
    } else {
        FeedDevice();
    }
    return TRUE;
}

// The sound stops at once and the music and its syncs are forgotten: no sync runs after it.
BOOL WINAPI BASS_Free() {
    if (!g_initialised) {
        return FALSE;
    }
    if (!WebConfig().virtualTime) {
        WebAudioClose();
    }
    CloseChannel();
    g_initialised = false;
    return TRUE;
}
