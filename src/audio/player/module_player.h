// Tracker-module playback on libxmp, tick by tick, with the note events the show syncs to.
// The SDL backend's audio device pulls frames from it in real time; the virtual backend renders
// whole modules offline with RenderWholeModule. Nothing here knows of SDL or of the show.
//
// Audio is 44,100 Hz, stereo, signed 16-bit, interleaved (left, right); one frame is one left
// and one right value. Sample positions count frames from the start of playback.
//
// Note events: every time a channel starts a note, the player reports the module's instrument
// number (from 1, as a tracker shows it), the note (0 to 95, C-0 = 0) and the volume it starts
// at (0 to 64), at the sample position where the note starts sounding:
//   - a pattern cell with a note (not key-off) starts it at tick 0 of its row, or at tick x of
//     a note delay EDx when 0 < x < speed; with x >= speed it never plays;
//   - tone portamento (3xx, 5xx, volume column Fx) starts no note; retriggers (E9x, Rxy) are
//     not new notes; a note whose instrument (the cell's own, else the channel's current one)
//     is missing, has no samples or no sample for the note starts nothing; neither does a
//     note that libxmp itself does not play (next to K00, or transposed out of its range);
//   - the volume is the channel's volume once the tick has been read: the volume column or Cxx
//     when present (fine slides on that tick included), else the sample's default volume when
//     the cell names an instrument, else the channel's volume as it was (all as libxmp has
//     it, its FT2 quirks included).
// A repeated row (pattern loop E6x) plays its notes again; a pattern delay EEx does not.
//
// The end of the music is the first time the module reaches its end: it plays past its last
// order or jumps back to a row it has already played (libxmp's loop count). Playback stops
// there: no frame and no event of the replay is delivered. A module that never ends is ended
// by force after kModuleMaxFrames (see SetModuleFrameLimit).
//
// A player is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/player/note_map.h"

constexpr int kModuleSampleRate = 44100;
constexpr int kModuleOutputChannels = 2;  // interleaved stereo
// The longest playback: one hour of audio. A module still playing then ends there.
constexpr std::int64_t kModuleMaxFrames = std::int64_t{kModuleSampleRate} * 60 * 60;

// The largest file taken for a module: libxmp reads a file to its end, twice, at about 3 s a
// gigabyte; no module comes near this size.
constexpr std::int64_t kModuleMaxFileBytes = std::int64_t{512} << 20;

// How OpenModulePlayer's message ends for a file that is no module libxmp knows.
constexpr char kModuleFormatUnknown[] = "not a module format the player knows";

struct ModuleNoteEvent {
    std::int64_t frame;  // sample position where the note starts
    int instrument;      // the module's instrument number, from 1 (may exceed 31), or the
                         // effect that a note map gives the note
    int note;            // 0 to 95
    int volume;          // 0 to 64
    int channel;         // the pattern channel that plays it, from 0
};

struct ModulePlayer;  // one open module and its playback; opaque

// Loads a module that libxmp can play (XM, MOD, S3M, IT, ...), ready to play from its start.
// Returns nullptr with a message in *error when the file cannot be read, is no regular file, is
// larger than kModuleMaxFileBytes or is no module libxmp accepts (a cut or damaged header or
// pattern data is refused; libxmp may accept a module cut inside its sample data, which then plays
// what is there). The module is loaded twice: once for the sound, once for the volumes of its
// notes.
ModulePlayer* OpenModulePlayer(const std::string& path, std::string* error);
ModulePlayer* OpenModulePlayerFromMemory(const void* data, std::size_t size, std::string* error);
// Whether libxmp takes the file for a module of a format it knows, from its header alone (a
// regular file no larger than kModuleMaxFileBytes); the module may still fail to load.
bool IsModuleFile(const std::string& path);
// Frees the player; nullptr is allowed.
void CloseModulePlayer(ModulePlayer* player);

// The note map of every module opened afterwards: its events carry the effects the map gives
// each note instead of the note's instrument number (a note may arm two). nullptr, as at start:
// each note arms its own instrument's number. The map is copied. Called by a program's main
// before the music is opened (--react, --map) and by tests.
void SetModuleNoteMap(const ModuleNoteMap* map);

// Renders the next frames of the music into stereo (room for frames x 2 values) and appends to
// *events (when not nullptr) each note event that starts within them, in order of position.
// Returns the frames rendered: all that were asked for, fewer when the music ends within them,
// 0 once it has ended. Called by the audio thread; allocates nothing except when *events must
// grow (reserve it to keep the call allocation-free: at most 128 events start per tick, 64 without
// a note map).
std::size_t RenderModule(ModulePlayer* player, std::int16_t* stereo, std::size_t frames,
                         std::vector<ModuleNoteEvent>* events);

// Lowers (or restores) the length after which playback is ended by force; kModuleMaxFrames
// until called. Playback ends at the first tick that would start at or after it.
void SetModuleFrameLimit(ModulePlayer* player, std::int64_t frames);

// Whether playback has reached the end of the music, and the sample position of that end
// (-1 before it). The end is found by the RenderModule call that asks for frames past it.
bool ModuleEnded(const ModulePlayer* player);
std::int64_t ModuleEndFrame(const ModulePlayer* player);

// A whole playback rendered at once.
struct ModuleRendering {
    std::vector<std::int16_t> pcm;  // interleaved stereo, frames x 2 values (empty unless kept)
    std::vector<ModuleNoteEvent> events;
    std::int64_t frames = 0;     // frames rendered
    std::int64_t endFrame = -1;  // the end of the music; -1 when maxFrames came first (an end
                                 // right at maxFrames shows only when more is asked for)
};

// Plays the module from where the player stands to its end, or for at most maxFrames frames
// (capped at kModuleMaxFrames), keeping the PCM when keepPcm is set. Used by the virtual
// backend and the capture tool, which need every note time and the end exactly.
ModuleRendering RenderWholeModule(ModulePlayer* player, std::int64_t maxFrames, bool keepPcm);
