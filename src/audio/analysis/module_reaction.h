// --react for a module: each instrument's effect is chosen by how it sounds and how the song uses
// it, not by its number. Every instrument the song plays is rendered alone at the note it plays
// most and heard by the same sound analysis as a recording; that, its notes' range, how often it
// plays, whether it plays chords and where in the beat its notes fall class it as one of the
// sounds the effects stand for:
//
//   class    effect                                    class    effect
//   kick     5, and 8 as well on a bar's first beat    chord    2
//   snare    10                                        melody   6 and 9 in turn
//   hat      3, and 13 as well half-way between beats  bright   7 and 12 in turn (crashes, hits)
//   bass     1                                         blip     13
//
// The module's own notes and times stay exactly as they are; only the effects they arm change.
// The same module gives the same classes on every run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "audio/player/note_map.h"

enum class InstrumentClass { kUnused, kKick, kSnare, kHat, kBass, kChord, kMelody, kBright, kBlip };

// One instrument of the module as the classification found it.
struct InstrumentReaction {
    int instrument = 0;  // the module's number, from 1
    std::string name;    // the instrument's name, else its first sample's
    InstrumentClass heard = InstrumentClass::kUnused;  // what the sound analysis heard alone
    int heardNote = 0;                                 // ... and the note it heard, 0 to 95
    InstrumentClass sound = InstrumentClass::kUnused;  // the class chosen
    int notes = 0;                                     // the notes the song's patterns give it
    int lowest = 0;  // its lowest, most played and highest note, 0 to 95
    int mostPlayed = 0;
    int highest = 0;
    int medianNote = 0;      // the median of its notes, 0 to 95
    int distinctNotes = 0;   // the notes each played at least once in 50 of its notes
    double onBeat = 0.0;     // the share of its notes on a beat
    double offBeat = 0.0;    // ... half-way between two beats
    double inChords = 0.0;   // ... struck with another of its own on the row, not an octave
    bool sustained = false;  // its sample loops
    // How its note sounds alone: the attack's energy below 150 Hz and above 5 kHz, its spectral
    // centre, the pitch tracker's pitch (MIDI) and confidence, the pitch and confidence of a
    // tracker of a longer window over the body (93 to 186 ms: a low tone's pitch), and the
    // body's level (116 to 163 ms) over the attack's.
    double lowShare = 0.0;
    double highShare = 0.0;
    double centroidHz = 0.0;
    double pitch = 0.0;
    double confidence = 0.0;
    double bodyPitch = 0.0;
    double bodyConfidence = 0.0;
    double decay = 0.0;
    bool mapped = false;  // --map chose its effect
    ModuleInstrumentArming arming;
};

struct ModuleReaction {
    std::vector<InstrumentReaction> instruments;  // every instrument of the module, in order
    ModuleNoteMap map;
};

// Classifies the module's instruments and fills *reaction; without byEar, only reads how the song
// uses them and gives each its own number. False with a message in *error for a file the player
// does not accept.
bool ClassifyModuleFile(const std::string& path, bool byEar, ModuleReaction* reaction,
                        std::string* error);
bool ClassifyModuleMemory(const void* data, std::size_t size, bool byEar, ModuleReaction* reaction,
                          std::string* error);

// The instruments' own numbers as their effects, as a module plays without --react.
ModuleNoteMap OwnNumbersNoteMap();

// Reads a --map list, "1=5,4=10,17=3" (instrument=effect; effect 0 arms nothing), into *map over
// what it holds, and marks the instruments named in *reaction when given. False with a message
// for a malformed list, an instrument outside 1 to kModuleMapInstruments or an effect the show
// does not have.
bool ApplyNoteMapList(const std::string& list, ModuleNoteMap* map, ModuleReaction* reaction,
                      std::string* error);

// The class's name as the map prints it: "kick", "snare", ...
const char* InstrumentClassName(InstrumentClass sound);

// The map, one line per instrument that the song plays:
//   "  4 kick    'BassDrum' -> 5, 8 on a bar's first beat  (heard kick; 212 notes C-3, ...)"
std::string ModuleReactionText(const ModuleReaction& reaction);
