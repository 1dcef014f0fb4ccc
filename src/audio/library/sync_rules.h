// The syncs the audio library keeps, the list it keeps them in, and the note a sync of type
// BASS_SYNC_MUSICINST waits for: the low word of its parameter is the module's instrument number,
// the high word a note (0 to 95) or 0xFFFF for every note; the sync's data is the note in the low
// and the volume in the high word.
#pragma once

#include <cstdint>

#include "platform/bass_api.h"

constexpr std::uint32_t kSyncAnyNote = 0xFFFF;

// The handles the library gives the one stream or module it plays.
constexpr HSTREAM kStreamHandle = 0x10001;
constexpr HMUSIC kModuleHandle = 0x20001;

// A sync as the program registered it.
struct SyncRecord {
    HSYNC handle;
    DWORD type;
    DWORD param;
    SYNCPROC* proc;
    DWORD user;
};

// The syncs of the channel that plays, in the order they were registered; at most kMaxSyncs, more
// than the show's 33 (its end and 32 instruments).
constexpr int kMaxSyncs = 64;
struct SyncList {
    SyncRecord syncs[kMaxSyncs];
    int count = 0;
    HSYNC nextHandle = 1;  // handles are not reused while the process lives
};

// Registers a sync and returns its handle; 0, registering nothing, for a missing procedure, a
// type other than BASS_SYNC_MUSICINST and BASS_SYNC_END, or a full list. Whether the channel is
// the one that plays is the library's to check first.
inline HSYNC AddSync(SyncList& list, DWORD type, DWORD param, SYNCPROC* proc, DWORD user) {
    if (proc == nullptr || (type != BASS_SYNC_MUSICINST && type != BASS_SYNC_END) ||
        list.count == kMaxSyncs) {
        return 0;
    }
    list.syncs[list.count++] = {list.nextHandle, type, param, proc, user};
    return list.nextHandle++;
}

inline bool SyncWantsNote(std::uint32_t param, std::uint32_t instrument, std::uint32_t note) {
    const std::uint32_t wantedNote = param >> 16;
    return (param & 0xFFFF) == instrument && (wantedNote == kSyncAnyNote || wantedNote == note);
}

inline std::uint32_t SyncNoteData(std::uint32_t note, std::uint32_t volume) {
    return (note & 0xFFFF) | (volume << 16);
}
