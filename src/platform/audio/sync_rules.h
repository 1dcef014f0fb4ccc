// Which note a sync of type BASS_SYNC_MUSICINST waits for, the same on both backends: the low
// word of its parameter is the module's instrument number, the high word a note (0 to 95) or
// 0xFFFF for every note; the sync's data is the note in the low and the volume in the high word.
#pragma once

#include <cstdint>

constexpr std::uint32_t kSyncAnyNote = 0xFFFF;

inline bool SyncWantsNote(std::uint32_t param, std::uint32_t instrument, std::uint32_t note) {
    const std::uint32_t wantedNote = param >> 16;
    return (param & 0xFFFF) == instrument && (wantedNote == kSyncAnyNote || wantedNote == note);
}

inline std::uint32_t SyncNoteData(std::uint32_t note, std::uint32_t volume) {
    return (note & 0xFFFF) | (volume << 16);
}
