// The syncs both backends keep and the note a sync of type BASS_SYNC_MUSICINST waits for: the
// low word of its parameter is the module's instrument number, the high word a note (0 to 95) or
// 0xFFFF for every note; the sync's data is the note in the low and the volume in the high word.
#pragma once

#include <cstdint>

#include "platform/bass_api.h"

constexpr std::uint32_t kSyncAnyNote = 0xFFFF;

// The handles both backends give the one stream or module they play.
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

inline bool SyncWantsNote(std::uint32_t param, std::uint32_t instrument, std::uint32_t note) {
    const std::uint32_t wantedNote = param >> 16;
    return (param & 0xFFFF) == instrument && (wantedNote == kSyncAnyNote || wantedNote == note);
}

inline std::uint32_t SyncNoteData(std::uint32_t note, std::uint32_t volume) {
    return (note & 0xFFFF) | (volume << 16);
}
