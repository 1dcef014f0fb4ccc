// The BASS_* calls of bass_api.h on the backend's transport: the one channel, its states and
// checks, and its syncs (see audio_library.h).
#include "audio/library/audio_library.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Owned by the main thread.
bool g_initialised = false;
bool g_playCalled = false;  // the channel was played; it plays once

// The channel and its syncs, between the main thread and the thread events are heard on.
std::mutex g_syncsLock;
DWORD g_channel = 0;
SyncList g_syncs;
std::atomic<bool> g_dispatching{false};  // false from the start of BASS_Free

void Trace(AudioCall call, const std::string& line) {
    if (kAudioTransport.trace != nullptr) {
        kAudioTransport.trace(call, line);
    }
}

const char* FileName(const void* file) {
    return file != nullptr ? static_cast<const char*>(file) : "(null)";
}

// Whole files only, named by their path: memory, an offset or a length other than 0 load
// nothing.
bool LoadsFile(BOOL memory, const void* file, DWORD offset, DWORD length) {
    return g_initialised && !memory && file != nullptr && offset == 0 && length == 0;
}

std::string LoadLine(const char* call, BOOL memory, const void* file, DWORD offset, DWORD length,
                     DWORD flags, bool loaded) {
    return std::string(call) + "(" + std::to_string(memory) + ", " + FileName(file) + ", " +
           std::to_string(offset) + ", " + std::to_string(length) + ", " + std::to_string(flags) +
           ")" + (loaded ? "" : " -> 0");
}

// The loaded sound is the channel now; the syncs of the one before go with it.
DWORD Loaded(DWORD handle) {
    std::lock_guard<std::mutex> lock(g_syncsLock);
    g_channel = handle;
    g_syncs.count = 0;
    g_playCalled = false;
    return handle;
}

bool Play(DWORD handle, DWORD kind) {
    if (!g_initialised || handle == 0 || handle != g_channel || handle != kind || g_playCalled) {
        return false;
    }
    g_playCalled = true;
    kAudioTransport.play();
    return true;
}

}  // namespace

void RunHeardSyncs(const HeardEvent& event) {
    SyncRecord syncs[kMaxSyncs];
    int count;
    DWORD channel;
    {
        std::lock_guard<std::mutex> lock(g_syncsLock);
        count = g_syncs.count;
        std::copy(g_syncs.syncs, g_syncs.syncs + count, syncs);
        channel = g_channel;
    }
    for (int i = 0; i < count && g_dispatching.load(std::memory_order_relaxed); ++i) {
        const SyncRecord& sync = syncs[i];
        if (sync.type != event.type) {
            continue;
        }
        if (sync.type == BASS_SYNC_MUSICINST &&
            !SyncWantsNote(sync.param, event.instrument, event.note)) {
            continue;
        }
        if (kAudioTransport.syncRan != nullptr) {
            kAudioTransport.syncRan(sync, event);
        }
        sync.proc(sync.handle, channel, event.data, sync.user);
    }
}

DWORD AudioLibraryChannel() {
    return g_channel;
}

void ResetAudioLibrary() {
    g_dispatching.store(false);
    Loaded(0);
    g_initialised = false;
}

// The output at 44,100 Hz whatever the rate asked for (the player's rate), paused until
// BASS_Start; device, flags and window are not used. Once until BASS_Free.
BOOL WINAPI BASS_Init(int device, DWORD freq, DWORD flags, HWND window) {
    const bool opened = !g_initialised && kAudioTransport.open();
    Trace(AudioCall::kInit, "BASS_Init(" + std::to_string(device) + ", " + std::to_string(freq) +
                                ", " + std::to_string(flags) + ", " +
                                std::to_string(reinterpret_cast<std::uintptr_t>(window)) + ")" +
                                (opened ? "" : " -> failed"));
    if (!opened) {
        return FALSE;
    }
    g_initialised = true;
    g_dispatching.store(true);
    return TRUE;
}

HSTREAM WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, DWORD offset, DWORD length,
                                     DWORD flags) {
    const bool loaded = LoadsFile(memory, file, offset, length) &&
                        kAudioTransport.loadStream(static_cast<const char*>(file));
    Trace(AudioCall::kStreamCreateFile,
          LoadLine("BASS_StreamCreateFile", memory, file, offset, length, flags, loaded));
    return loaded ? Loaded(kStreamHandle) : 0;
}

// The flags are not used: a module plays as the module player plays it.
HMUSIC WINAPI BASS_MusicLoad(BOOL memory, const void* file, DWORD offset, DWORD length,
                             DWORD flags) {
    const bool loaded = LoadsFile(memory, file, offset, length) &&
                        kAudioTransport.loadModule(static_cast<const char*>(file));
    Trace(AudioCall::kMusicLoad,
          LoadLine("BASS_MusicLoad", memory, file, offset, length, flags, loaded));
    return loaded ? Loaded(kModuleHandle) : 0;
}

HSYNC WINAPI BASS_ChannelSetSync(DWORD channel, DWORD type, DWORD param, SYNCPROC* proc,
                                 DWORD user) {
    if (kAudioTransport.trace != nullptr) {
        char line[128];
        std::snprintf(line, sizeof line, "BASS_ChannelSetSync(0x%X, %u, 0x%08X, %u)",
                      static_cast<unsigned>(channel), static_cast<unsigned>(type),
                      static_cast<unsigned>(param), static_cast<unsigned>(user));
        Trace(AudioCall::kChannelSetSync, line);
    }
    if (!g_initialised || channel == 0 || channel != g_channel) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_syncsLock);
    return AddSync(g_syncs, type, param, proc, user);
}

BOOL WINAPI BASS_Start() {
    Trace(AudioCall::kStart, "BASS_Start()");
    if (!g_initialised) {
        return FALSE;
    }
    kAudioTransport.start();
    return TRUE;
}

// A stream plays once, from its start; flush and flags are not used.
BOOL WINAPI BASS_StreamPlay(HSTREAM stream, BOOL flush, DWORD flags) {
    if (kAudioTransport.trace != nullptr) {
        char line[128];
        std::snprintf(line, sizeof line, "BASS_StreamPlay(0x%X, %d, %u)",
                      static_cast<unsigned>(stream), flush, static_cast<unsigned>(flags));
        Trace(AudioCall::kStreamPlay, line);
    }
    return Play(stream, kStreamHandle) ? TRUE : FALSE;
}

// A module plays once, from its start; position, flags and reset are not used.
BOOL WINAPI BASS_MusicPlayEx(HMUSIC module, DWORD position, int flags, BOOL reset) {
    if (kAudioTransport.trace != nullptr) {
        char line[128];
        std::snprintf(line, sizeof line, "BASS_MusicPlayEx(0x%X, %u, %d, %d)",
                      static_cast<unsigned>(module), static_cast<unsigned>(position), flags, reset);
        Trace(AudioCall::kMusicPlayEx, line);
    }
    return Play(module, kModuleHandle) ? TRUE : FALSE;
}

namespace {

constexpr std::uint64_t kFramesPerSecond = 44100;  // the rate of every transport's positions

// Whether the player's controls reach the channel: it plays, and the transport has the control.
bool Controls(DWORD handle, const void* control) {
    return g_initialised && handle != 0 && handle == g_channel && g_playCalled &&
           control != nullptr;
}

}  // namespace

BOOL WINAPI BASS_ChannelPause(DWORD handle) {
    Trace(AudioCall::kControl, "BASS_ChannelPause(" + std::to_string(handle) + ")");
    if (!Controls(handle, reinterpret_cast<const void*>(kAudioTransport.pause))) {
        return FALSE;
    }
    kAudioTransport.pause(true);
    return TRUE;
}

BOOL WINAPI BASS_ChannelResume(DWORD handle) {
    Trace(AudioCall::kControl, "BASS_ChannelResume(" + std::to_string(handle) + ")");
    if (!Controls(handle, reinterpret_cast<const void*>(kAudioTransport.pause))) {
        return FALSE;
    }
    kAudioTransport.pause(false);
    return TRUE;
}

DWORD WINAPI BASS_ChannelGetPosition(DWORD handle) {
    if (!Controls(handle, reinterpret_cast<const void*>(kAudioTransport.position))) {
        return 0xFFFFFFFFu;
    }
    return static_cast<DWORD>(kAudioTransport.position() * 1000 / kFramesPerSecond);
}

BOOL WINAPI BASS_ChannelSetPosition(DWORD handle, DWORD milliseconds) {
    Trace(AudioCall::kControl, "BASS_ChannelSetPosition(" + std::to_string(handle) + ", " +
                                   std::to_string(milliseconds) + ")");
    if (!Controls(handle, reinterpret_cast<const void*>(kAudioTransport.seek))) {
        return FALSE;
    }
    return kAudioTransport.seek(std::uint64_t{milliseconds} * kFramesPerSecond / 1000) ? TRUE
                                                                                       : FALSE;
}

BOOL WINAPI BASS_SetVolume(DWORD volume) {
    Trace(AudioCall::kControl, "BASS_SetVolume(" + std::to_string(volume) + ")");
    if (!g_initialised || kAudioTransport.volume == nullptr || volume > 100) {
        return FALSE;
    }
    kAudioTransport.volume(static_cast<int>(volume));
    return TRUE;
}

// No sync is called from the start of the call on; the transport stops the sound and frees it.
BOOL WINAPI BASS_Free() {
    Trace(AudioCall::kFree, "BASS_Free()");
    if (!g_initialised) {
        return FALSE;
    }
    g_dispatching.store(false);
    kAudioTransport.close();
    Loaded(0);
    g_initialised = false;
    return TRUE;
}
