// What the virtual audio library plays: notes with their times, an optional end and optional
// sound. Events scripts are read here; a module rendered offline by the module player, or a
// stream read with libsndfile, fills the same record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/player/module_player.h"

// One note as the audio library reports it: instrument number, note and volume, at a position
// counted from the start of playback.
struct MusicNote {
    std::uint64_t position;  // in MusicSource::positionRate units since playback started
    std::uint32_t instrument;
    std::uint32_t note;    // 0 to 65535
    std::uint32_t volume;  // 0 to 65535
};

struct MusicSource {
    bool isStream = false;              // opens as a sampled stream rather than as a module
    std::uint32_t positionRate = 1000;  // positions per second: 1000 (ms) or the sample rate
    std::vector<MusicNote> notes;       // by non-decreasing position
    bool hasEnd = false;                // the end sync fires at endPosition
    std::uint64_t endPosition = 0;
    // The sound, when there is any: interleaved stereo 16-bit frames at sampleRate.
    std::uint32_t sampleRate = 0;
    std::vector<std::int16_t> pcm;
    // The sound file whose notes the stream decoder's block hook heard, when one did (empty
    // otherwise): a seek hears it afresh from the new place (HearStreamFrom), as the show does.
    std::string heardFile;
};

// A decimal number of digits only, at most max: the events script's fields and the capture's
// numeric options. False for anything else, an empty word or a value past max.
bool ParseDecimal(std::string_view word, std::uint64_t max, std::uint64_t* value);

// A text from outside (a line of an input file, another program's message) as a message may show
// it on a terminal: control characters, DEL and the UTF-8 forms of the C1 controls become \xNN
// (\u00NN for C1), a backslash \\, so that no escape sequence in it reaches the terminal.
std::string PrintableText(std::string_view text);

// The largest events script read: some millions of notes, far beyond any show.
constexpr std::uint64_t kMaxEventsScriptBytes = 64u << 20;

// Reads an events script: one note per line, "<ms> <instrument> <note> <volume>" in music time
// with non-decreasing times, an optional "end <ms>" line no earlier than the last note, "#"
// comments and blank lines. On an error, returns false with a message naming the line (name is
// the file's name for it) and leaves source untouched.
bool ParseEventsScript(std::string_view text, std::string_view name, MusicSource* source,
                       std::string* error);

// Reads the events script at path: a regular file of at most kMaxEventsScriptBytes; anything else,
// or a file that cannot be read, is an error.
bool LoadEventsScript(const std::string& path, MusicSource* source, std::string* error);

// Renders the module at path whole through the module player: its notes at their sample
// positions (positionRate 44,100), its end (a module always ends: at its own end, or where the
// player ends it by force), and its sound when keepSound is set. False with a message for a file
// the player does not accept. maxFrames shortens the longest playback (the fuzzer's few
// seconds); the show and the capture tool keep the player's own.
bool LoadModuleMusic(const std::string& path, bool keepSound, MusicSource* source,
                     std::string* error, std::int64_t maxFrames = kModuleMaxFrames);

// Reads the sampled sound file at path whole through the stream decoder, to its end however long,
// or to maxFrames frames: a stream whose notes are those of the block hook (none without one),
// whose end is its last frame read.
bool LoadStreamMusic(const std::string& path, bool keepSound, MusicSource* source,
                     std::string* error, std::int64_t maxFrames = INT64_MAX);

// The notes the block hook hears in the stream of source (loaded by LoadStreamMusic with a hook
// installed) when it is heard afresh from frame on to its end, as after a seek: an analysis that
// begins there. False with a message when the file can no longer be read there.
bool HearStreamFrom(const MusicSource& source, std::uint64_t frame, std::vector<MusicNote>* notes,
                    std::string* error);

// The file as the show opens its music: as a stream when it is one, else as a module. On failure
// the message says why it is neither. maxFrames, when given, is the most of it ever played (a
// clip's end): a stream is read that far, a module rendered that far (never further than the
// player's longest playback).
bool LoadMusicFile(const std::string& path, bool keepSound, MusicSource* source, std::string* error,
                   std::int64_t maxFrames = INT64_MAX);

// The sound of a music file played again from its start, a block at a time, for callers that
// need it in order and would not hold all of it (the capture tool's WAV and video): the same
// frames that LoadMusicFile keeps for the same file, kind and maxFrames, a stream's without its
// block hook.
struct MusicSound;
MusicSound* OpenMusicSound(const std::string& path, bool isStream, std::int64_t maxFrames,
                           std::string* error);
void CloseMusicSound(MusicSound* sound);  // nullptr is allowed
// Frame i of the sound as interleaved stereo, silence past its end. Frames are asked for in
// order: i is never below the block of the frame asked for last (which then reads silence).
void MusicSoundFrame(MusicSound* sound, std::uint64_t i, std::int16_t* stereo);
