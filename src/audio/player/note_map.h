// Which effects a module's notes arm: by default each note arms the effect of its instrument's
// number; a note map gives each instrument effects of its own, some of them by where the note
// falls in the beat. The module player applies it to the note events it reports, so the notes
// keep their times and only their instrument numbers change.
#pragma once

#include <array>

// Instruments a map holds; a note of a higher instrument keeps its own number.
constexpr int kModuleMapInstruments = 256;

enum class NoteArming : unsigned char {
    kOne,         // every note arms effect
    kInTurn,      // the notes arm effect and second in turn, effect first
    kBarAlso,     // effect, and second as well on the first row of a bar
    kOffBeatAlso  // effect, and second as well on a row half-way between two beats
};

struct ModuleInstrumentArming {
    int effect = 0;  // 0: the note arms nothing
    int second = 0;
    NoteArming arming = NoteArming::kOne;
};

struct ModuleNoteMap {
    int rowsPerBeat = 4;  // a beat's rows; a bar is four beats
    std::array<ModuleInstrumentArming, kModuleMapInstruments + 1> instruments{};  // [1..256]
};
