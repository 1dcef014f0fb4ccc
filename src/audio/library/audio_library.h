// The audio library's rules, written once for every backend: the one channel and its handle,
// the states it goes through, the checks of each BASS_* call, and the dispatch of a heard note or
// end to the syncs that wait for it. A backend supplies only its sound transport (a device, the
// page's worklet, an offline render) and the clock that tells when a sound is heard.
//
// The states: uninitialised, BASS_Init: initialised with no channel; BASS_StreamCreateFile or
// BASS_MusicLoad: a loaded channel (a new load replaces it, a failed one leaves it), syncs
// registered on it; BASS_StreamPlay for a stream, BASS_MusicPlayEx for a module: playing, once,
// from the start; BASS_Free: uninitialised again, the channel and its syncs gone.
#pragma once

#if defined(_WIN32) && !defined(LINEBEAT_OWN_PLATFORM)
#include <windows.h>
#endif

#include <cstdint>
#include <string>

#include "audio/library/sync_rules.h"
#include "platform/bass_api.h"

// The calls, for a transport that records them.
enum class AudioCall {
    kInit,
    kStreamCreateFile,
    kMusicLoad,
    kChannelSetSync,
    kStart,
    kStreamPlay,
    kMusicPlayEx,
    kFree,
    kControl,  // BASS_ChannelPause, BASS_ChannelResume, BASS_ChannelSetPosition, BASS_SetVolume
};

// A note or the end as the transport heard it: the sync data (note and volume) and the position
// in the music where it sounds, in the transport's own units.
struct HeardEvent {
    DWORD type;  // BASS_SYNC_MUSICINST or BASS_SYNC_END
    DWORD instrument;
    DWORD note;
    DWORD data;
    std::uint64_t position;
};

// What a backend supplies. Every call comes from the main thread, inside a BASS_* call whose
// checks have passed.
struct AudioTransport {
    // BASS_Init: opens the output, paused; false when there is none.
    bool (*open)();
    // BASS_Start: the output runs (silence until a channel plays).
    void (*start)();
    // BASS_StreamCreateFile, BASS_MusicLoad: the file as a sampled stream or as a module becomes
    // the channel's sound, replacing the one before; false, changing nothing, when it is not one.
    bool (*loadStream)(const char* path);
    bool (*loadModule)(const char* path);
    // The channel's sound plays from its start; the transport hands each note and the end to
    // RunHeardSyncs when it is heard.
    void (*play)();
    // BASS_Free: the sound stops at once and the channel's sound is freed; returns once no
    // RunHeardSyncs of this transport runs any more.
    void (*close)();
    // Optional: told of every call with its arguments and its failure ("BASS_MusicLoad(0, x.xm,
    // 0, 0, 5) -> 0"), and of every sync just before it is called.
    void (*trace)(AudioCall call, const std::string& line);
    void (*syncRan)(const SyncRecord& sync, const HeardEvent& event);
    // Optional, the player's controls while the channel plays (a null one refuses its calls):
    // pause: the sound stops (or goes on) where it was, and no note or end is heard meanwhile;
    // position: the frames of the music heard so far; seek: the music plays on from that frame
    // (false when it cannot), its notes from there on heard as ever; volume: 0 to 100 % of the
    // sound.
    void (*pause)(bool paused);
    std::uint64_t (*position)();
    bool (*seek)(std::uint64_t frame);
    void (*volume)(int percent);
};

// The backend's transport, defined in the backend's audio file.
extern const AudioTransport kAudioTransport;

// Calls, in the order they were registered, the syncs of the channel that wait for the event.
// Called by the transport on the thread its events are heard on; a sync may register more, which
// wait for later events. Nothing is called once BASS_Free has begun.
void RunHeardSyncs(const HeardEvent& event);

// The channel's handle: kStreamHandle, kModuleHandle, or 0 when none is loaded. Main thread.
DWORD AudioLibraryChannel();

// Back to uninitialised without a call to the transport: for a backend that starts a fresh run
// in the same process after one that ended without BASS_Free (the virtual backend's runs).
void ResetAudioLibrary();
