// The audio library offline: a music source stands in for the file (a script of notes, or the
// configured file rendered whole when it is opened), plays from the play call in virtual time,
// and runs the registered syncs at the exact times of its notes and its end. The syncs run on the
// main thread, inside GetMessageA, before the message of their time.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/mixer/sync_rules.h"
#include "platform/backends/virtual/virtual_internal.h"

namespace {

bool g_initialised = false;
bool g_playing = false;
DWORD g_channel = 0;            // the open stream or module, 0 when none
const MusicSource* g_music;     // what plays: the configured source or the opened file
MusicSource g_fileMusic;        // the configured file, once opened
bool g_fileTried = false;       // the configured file was asked for at least once
std::uint64_t g_playStart = 0;  // virtual time of the play call: music time 0
std::size_t g_nextNote = 0;
bool g_endFired = false;
SyncList g_syncs;

void Log(const std::string& call) {
    g_virtualRecord.calls.push_back(call);
}

const char* FileName(const void* file) {
    return file != nullptr ? static_cast<const char*>(file) : "(null)";
}

// Whether a position of the music has been reached at virtual time now.
bool Reached(std::uint64_t position, std::uint64_t now) {
    return position * 1000 <= (now - g_playStart) * g_music->positionRate;
}

// The music time of a position, rounded up to whole milliseconds: when it is reached.
DWORD MusicTimeOf(std::uint64_t position) {
    const std::uint64_t rate = g_music->positionRate;
    return static_cast<DWORD>((position * 1000 + rate - 1) / rate);
}

void RunSync(const SyncRecord& sync, DWORD data, std::uint64_t position, DWORD instrument) {
    g_virtualRecord.syncs.push_back(
        {timeGetTime(), sync.type, data, sync.user, MusicTimeOf(position), instrument});
    sync.proc(sync.handle, g_channel, data, sync.user);
}

// Opens the configured file as a stream or as a module for the open call; false when it is not
// one, or when no file is configured.
bool OpenMusicFile(bool asStream) {
    const VirtualConfig& config = *g_virtualConfig;
    if (config.musicFile.empty()) {
        return false;
    }
    g_fileTried = true;
    std::string error;
    MusicSource opened;
    const bool loaded =
        asStream ? LoadStreamMusic(config.musicFile, config.keepMusicSound, &opened, &error)
                 : LoadModuleMusic(config.musicFile, config.keepMusicSound, &opened, &error);
    if (!loaded) {
        return false;
    }
    g_fileMusic = std::move(opened);
    g_music = &g_fileMusic;
    return true;
}

// Whether the open call of the kind finds the music: the configured source when there is one,
// else the configured file.
bool OpenMusic(bool asStream) {
    const MusicSource* music = g_virtualConfig->music;
    if (music != nullptr) {
        if (music->isStream != asStream) {
            return false;
        }
        g_music = music;
        return true;
    }
    return OpenMusicFile(asStream);
}

bool StartPlaying(DWORD channel) {
    if (!g_initialised || channel == 0 || channel != g_channel) {
        return false;
    }
    g_playing = true;
    g_playStart = VirtualNow();
    g_nextNote = 0;
    g_endFired = false;
    g_virtualRecord.musicStarted = true;
    g_virtualRecord.musicStartTime = timeGetTime();
    return true;
}

}  // namespace

BOOL WINAPI BASS_Init(int device, DWORD freq, DWORD flags, HWND window) {
    const bool fail = g_virtualConfig->failBassInit || g_initialised;
    Log("BASS_Init(" + std::to_string(device) + ", " + std::to_string(freq) + ", " +
        std::to_string(flags) + ", " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
        ")" + (fail ? " -> failed" : ""));
    if (fail) {
        return FALSE;
    }
    g_initialised = true;
    return TRUE;
}

HSTREAM WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, DWORD offset, DWORD length,
                                     DWORD flags) {
    const bool opens = g_initialised && !memory && OpenMusic(true);
    Log("BASS_StreamCreateFile(" + std::to_string(memory) + ", " + FileName(file) + ", " +
        std::to_string(offset) + ", " + std::to_string(length) + ", " + std::to_string(flags) +
        ")" + (opens ? "" : " -> 0"));
    if (!opens) {
        return 0;
    }
    g_channel = kStreamHandle;
    return kStreamHandle;
}

HMUSIC WINAPI BASS_MusicLoad(BOOL memory, const void* file, DWORD offset, DWORD length,
                             DWORD flags) {
    const bool opens = g_initialised && !memory && OpenMusic(false);
    Log("BASS_MusicLoad(" + std::to_string(memory) + ", " + FileName(file) + ", " +
        std::to_string(offset) + ", " + std::to_string(length) + ", " + std::to_string(flags) +
        ")" + (opens ? "" : " -> 0"));
    if (!opens) {
        return 0;
    }
    g_channel = kModuleHandle;
    return kModuleHandle;
}

HSYNC WINAPI BASS_ChannelSetSync(DWORD channel, DWORD type, DWORD param, SYNCPROC* proc,
                                 DWORD user) {
    char line[128];
    std::snprintf(line, sizeof line, "BASS_ChannelSetSync(0x%X, %u, 0x%08X, %u)",
                  static_cast<unsigned>(channel), static_cast<unsigned>(type),
                  static_cast<unsigned>(param), static_cast<unsigned>(user));
    Log(line);
    if (!g_initialised || channel == 0 || channel != g_channel) {
        return 0;
    }
    return AddSync(g_syncs, type, param, proc, user);
}

BOOL WINAPI BASS_Start() {
    Log("BASS_Start()");
    if (!g_initialised) {
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI BASS_StreamPlay(HSTREAM stream, BOOL flush, DWORD flags) {
    char line[128];
    std::snprintf(line, sizeof line, "BASS_StreamPlay(0x%X, %d, %u)", static_cast<unsigned>(stream),
                  flush, static_cast<unsigned>(flags));
    Log(line);
    return StartPlaying(stream) ? TRUE : FALSE;
}

BOOL WINAPI BASS_MusicPlayEx(HMUSIC module, DWORD position, int flags, BOOL reset) {
    char line[128];
    std::snprintf(line, sizeof line, "BASS_MusicPlayEx(0x%X, %u, %d, %d)",
                  static_cast<unsigned>(module), static_cast<unsigned>(position), flags, reset);
    Log(line);
    return StartPlaying(module) ? TRUE : FALSE;
}

// Stops the sound and forgets the music and its syncs: no callback runs after it.
BOOL WINAPI BASS_Free() {
    Log("BASS_Free()");
    g_virtualRecord.bassFrees += 1;
    if (!g_initialised) {
        return FALSE;
    }
    if (g_playing) {
        g_virtualRecord.musicStopped = true;
        g_virtualRecord.musicStopTime = timeGetTime();
    }
    g_initialised = false;
    g_playing = false;
    g_channel = 0;
    g_syncs.count = 0;
    return TRUE;
}

void FireDueSyncs(std::uint64_t now) {
    if (!g_playing) {
        return;
    }
    const MusicSource* music = g_music;
    while (g_playing && g_nextNote < music->notes.size() &&
           Reached(music->notes[g_nextNote].position, now)) {
        const MusicNote& note = music->notes[g_nextNote++];
        // A note fires the instrument syncs of its instrument that take every note or its own.
        const DWORD data = SyncNoteData(note.note, note.volume);
        for (int i = 0; g_playing && i < g_syncs.count; ++i) {
            const SyncRecord& sync = g_syncs.syncs[i];
            if (sync.type == BASS_SYNC_MUSICINST &&
                SyncWantsNote(sync.param, note.instrument, note.note)) {
                RunSync(sync, data, note.position, note.instrument);
            }
        }
    }
    if (g_playing && music->hasEnd && !g_endFired && Reached(music->endPosition, now)) {
        g_endFired = true;
        g_playing = false;
        for (int i = 0; i < g_syncs.count; ++i) {
            if (g_syncs.syncs[i].type == BASS_SYNC_END) {
                RunSync(g_syncs.syncs[i], 0, music->endPosition, 0);
            }
        }
    }
}

// A configured file not yet asked for may still open and end the show; one that did not open
// cannot.
bool VirtualMusicCanEnd() {
    const MusicSource* music = g_virtualConfig->music;
    if (music != nullptr) {
        return music->hasEnd;
    }
    if (g_virtualConfig->musicFile.empty()) {
        return false;
    }
    return !g_fileTried || (g_channel != 0 && g_fileMusic.hasEnd);
}

void ResetVirtualAudio() {
    g_initialised = false;
    g_playing = false;
    g_channel = 0;
    g_playStart = 0;
    g_nextNote = 0;
    g_endFired = false;
    g_syncs = SyncList{};
    g_music = nullptr;
    g_fileMusic = MusicSource{};
    g_fileTried = false;
}
