// The audio library offline: a music source stands in for the file (a script of notes, or a file
// rendered whole before the run), plays from the play call in virtual time,
// and runs the registered syncs at the exact times of its notes and its end. The syncs run on the
// main thread, inside GetMessageA, before the message of their time.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/library/audio_library.h"
#include "platform/backends/virtual/virtual_internal.h"

namespace {

bool g_playing = false;
const MusicSource* g_music;  // what plays: the configured source
// The notes that play: the source's, or after a seek in a stream whose notes were heard in its
// sound, those heard afresh from the new place.
const std::vector<MusicNote>* g_notes = nullptr;
std::vector<MusicNote> g_heardAfresh;
std::int64_t g_playStart = 0;  // show time at which music time 0 is, the play call's unless sought
std::size_t g_nextNote = 0;
bool g_endFired = false;

// Whether a position of the music has been reached at show time now.
bool Reached(std::uint64_t position, std::uint64_t now) {
    const std::int64_t musicTime = static_cast<std::int64_t>(now) - g_playStart;
    return musicTime >= 0 &&
           position * 1000 <= static_cast<std::uint64_t>(musicTime) * g_music->positionRate;
}

// Whether the open call of the kind finds the music: the configured source, when it is of that
// kind.
bool OpenMusic(bool asStream) {
    const MusicSource* music = g_virtualConfig->music;
    if (music == nullptr || music->isStream != asStream) {
        return false;
    }
    g_music = music;
    return true;
}

// The transport's calls, from the library's BASS_* calls.

bool OpenTransport() {
    return !g_virtualConfig->failBassInit;
}

void StartTransport() {}

bool LoadStream(const char*) {
    return OpenMusic(true);
}

bool LoadModule(const char*) {
    return OpenMusic(false);
}

void PlayChannel() {
    g_playing = true;
    g_playStart = static_cast<std::int64_t>(VirtualNow());
    g_notes = &g_music->notes;
    g_nextNote = 0;
    g_endFired = false;
    g_virtualRecord.musicStarted = true;
    g_virtualRecord.musicStartTime = timeGetTime();
}

// Stops the sound and forgets the music: no callback runs after it.
void CloseTransport() {
    if (g_playing) {
        g_virtualRecord.musicStopped = true;
        g_virtualRecord.musicStopTime = timeGetTime();
    }
    g_playing = false;
}

// The music follows the show's clock, which the pause holds: nothing to stop here.
void PauseChannel(bool) {}

// Frames of 44,100 a second, from the music time reached, rounded up, and back: a position read
// and set again is the same millisecond.
std::uint64_t ChannelPosition() {
    const std::int64_t musicTime = static_cast<std::int64_t>(VirtualNow()) - g_playStart;
    const std::uint64_t ms = static_cast<std::uint64_t>(std::max<std::int64_t>(musicTime, 0));
    return (ms * 44100 + 999) / 1000;
}

// The music time jumps to the frame's; the notes from there on fire at their times, those
// skipped never, those passed again again. A stream whose notes were heard in its sound is heard
// afresh from the frame, as the real-time layer's seek hears it: its notes are those an analysis
// begun there finds.
bool SeekChannel(std::uint64_t frame) {
    if (!g_playing) {
        return false;
    }
    const std::uint64_t musicTime = (frame * 1000 + 44099) / 44100;
    g_nextNote = 0;
    if (!g_music->heardFile.empty()) {
        std::string error;
        if (!HearStreamFrom(*g_music, frame, &g_heardAfresh, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        g_notes = &g_heardAfresh;
    } else {
        while (g_nextNote < g_notes->size() &&
               (*g_notes)[g_nextNote].position * 1000 < musicTime * g_music->positionRate) {
            ++g_nextNote;
        }
    }
    g_playStart = static_cast<std::int64_t>(VirtualNow()) - static_cast<std::int64_t>(musicTime);
    g_endFired = false;
    return true;
}

// The sound of a capture is rendered offline at its own level.
void SetChannelVolume(int) {}

void TraceCall(AudioCall call, const std::string& line) {
    g_virtualRecord.calls.push_back(line);
    if (call == AudioCall::kFree) {
        g_virtualRecord.bassFrees += 1;
    }
}

// The music time of the note or end, rounded up to whole milliseconds: when it was reached.
void RecordSync(const SyncRecord& sync, const HeardEvent& event) {
    const std::uint64_t rate = g_music->positionRate;
    const DWORD musicTime = static_cast<DWORD>((event.position * 1000 + rate - 1) / rate);
    g_virtualRecord.syncs.push_back(
        {timeGetTime(), sync.type, event.data, sync.user, musicTime, event.instrument});
}

}  // namespace

const AudioTransport kAudioTransport = {
    OpenTransport, StartTransport, LoadStream,   LoadModule,      PlayChannel, CloseTransport,
    TraceCall,     RecordSync,     PauseChannel, ChannelPosition, SeekChannel, SetChannelVolume,
};

void FireDueSyncs(std::uint64_t now) {
    const MusicSource* music = g_music;
    while (g_playing && g_nextNote < g_notes->size() &&
           Reached((*g_notes)[g_nextNote].position, now)) {
        const MusicNote& note = (*g_notes)[g_nextNote++];
        RunHeardSyncs({BASS_SYNC_MUSICINST, note.instrument, note.note,
                       SyncNoteData(note.note, note.volume), note.position});
    }
    if (g_playing && music->hasEnd && !g_endFired && Reached(music->endPosition, now)) {
        g_endFired = true;
        g_playing = false;
        RunHeardSyncs({BASS_SYNC_END, 0, 0, 0, music->endPosition});
    }
}

bool VirtualMusicCanEnd() {
    const MusicSource* music = g_virtualConfig->music;
    return music != nullptr && music->hasEnd;
}

void ResetVirtualAudio() {
    ResetAudioLibrary();
    g_playing = false;
    g_playStart = 0;
    g_nextNote = 0;
    g_endFired = false;
    g_music = nullptr;
    g_notes = nullptr;
    g_heardAfresh.clear();
}
