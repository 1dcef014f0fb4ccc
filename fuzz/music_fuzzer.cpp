// libFuzzer target: arbitrary bytes as the show's music file, opened the way the show opens it
// (as a stream through libsndfile first, else as a module through libxmp), with its note events
// and a few seconds of offline playback, whole and in the real-time layer's small pulls.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/library/sync_rules.h"
#include "audio/player/module_player.h"
#include "audio/source/music_source.h"
#include "memory_file.h"

namespace {

constexpr std::int64_t kPlayFrames = kModuleSampleRate * 3;  // the offline playback
constexpr std::size_t kPullFrames = 512;                     // one pull of the SDL audio layer
constexpr std::uint32_t kShowInstruments = 32;               // the syncs the show registers

// What the loader promises of any music it accepts.
void CheckLoaded(const MusicSource& music) {
    Require(music.hasEnd, "the music has no end");
    Require(music.positionRate == kModuleSampleRate, "positions not in frames");
    Require(music.pcm.size() == music.endPosition * 2, "the sound does not last to the end");
    if (music.isStream) {
        Require(music.notes.empty(), "a stream with notes");
        return;
    }
    Require(music.endPosition <= static_cast<std::uint64_t>(kPlayFrames),
            "playback ran past its limit");
    std::uint64_t last = 0;
    for (const MusicNote& note : music.notes) {
        Require(note.position >= last && note.position <= music.endPosition,
                "a note out of order or after the end");
        Require(note.instrument >= 1 && note.note <= 95 && note.volume <= 64,
                "a note outside its ranges");
        last = note.position;
        // The syncs the show registers: every note of instruments 0 to 31.
        const std::uint32_t data = SyncNoteData(note.note, note.volume);
        Require((data & 0xFFFF) == note.note && (data >> 16) == note.volume,
                "the sync data loses the note");
        for (std::uint32_t i = 0; i < kShowInstruments; ++i) {
            Require(SyncWantsNote(i | 0xFFFF0000u, note.instrument, note.note) ==
                        (i == note.instrument),
                    "a sync for the wrong instrument");
        }
    }
}

// The module pulled in the real-time layer's buffers gives the same notes at the same frames as
// the whole offline rendering.
void CheckPulledPlayback(const std::uint8_t* data, std::size_t size, const MusicSource& music) {
    // libxmp unpacks some packed formats only from files.
    ModulePlayer* player = OpenModulePlayerFromMemory(data, size, nullptr);
    if (player == nullptr) {
        return;
    }
    SetModuleFrameLimit(player, kPlayFrames);
    static std::vector<std::int16_t> buffer(kPullFrames * kModuleOutputChannels);
    std::vector<ModuleNoteEvent> events;
    std::size_t frames = 0;
    const std::size_t limit = static_cast<std::size_t>(kPlayFrames);
    while (!ModuleEnded(player) && frames < limit) {
        const std::size_t want = std::min(kPullFrames, limit - frames);
        const std::size_t got = RenderModule(player, buffer.data(), want, &events);
        Require(got <= want, "a pull returned more than it was asked for");
        frames += got;
    }
    CloseModulePlayer(player);
    Require(frames == music.endPosition, "pulled playback ends elsewhere");
    Require(events.size() == music.notes.size(), "pulled playback has other notes");
    for (std::size_t i = 0; i < events.size(); ++i) {
        Require(static_cast<std::uint64_t>(events[i].frame) == music.notes[i].position &&
                    static_cast<std::uint32_t>(events[i].instrument) == music.notes[i].instrument,
                "pulled playback has its notes elsewhere");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteMemoryFile(data, size);
    if (path.empty()) {
        return 0;
    }
    MusicSource music;
    std::string error;
    if (!LoadMusicFile(path, true, &music, &error, kPlayFrames)) {
        Require(!error.empty(), "a refused file without a message");
        return 0;
    }
    CheckLoaded(music);
    if (!music.isStream) {
        CheckPulledPlayback(data, size, music);
    }
    return 0;
}
