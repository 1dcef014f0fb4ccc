// Writes FastTracker 2 extended modules (XM, version 0x0104) from plain records: the default
// track and the test fixtures of the player are built with it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One pattern cell, as a tracker shows it.
struct XmCell {
    std::uint8_t note = 0;        // 0: none, 1 to 96: C-0 to B-7, 97: key-off
    std::uint8_t instrument = 0;  // 0: none, else the module's instrument number from 1
    std::uint8_t volume = 0;  // volume column byte: 0 none, 0x10 to 0x50 set volume 0 to 64, ...
    std::uint8_t effect = 0;  // effect command (0x0 to 0x23, e.g. 0xC set volume, 0xE extended)
    std::uint8_t param = 0;   // effect parameter
};

constexpr std::uint8_t kXmKeyOff = 97;

struct XmPattern {
    int rows = 64;
    std::vector<XmCell> cells;  // rows x channels, row-major; sized by MakeXmPattern
};

// A pattern of empty cells for a module of the given channel count.
XmPattern MakeXmPattern(int rows, int channels);
// The cell at (row, channel) of a pattern made for that channel count.
XmCell& XmCellAt(XmPattern& pattern, int channels, int row, int channel);

struct XmSample {
    std::string name;
    std::vector<std::int16_t> data;  // PCM; written as 16-bit delta values
    std::uint32_t loopStart = 0;     // in sample frames
    std::uint32_t loopLength = 0;    // 0: no loop
    bool pingPong = false;           // loop type when looping: forward or ping-pong
    std::uint8_t volume = 64;        // default volume 0 to 64
    std::int8_t finetune = 0;
    std::uint8_t panning = 128;
    std::int8_t relativeNote = 0;  // semitones added to the played note (C-4 plays the data as is)
};

// A plain sawtooth for the small modules that tests and tools make in code: each period rises
// from low by step per frame; a fading one falls linearly to silence over its length.
struct XmSawtooth {
    int frames = 0;
    int period = 1;
    int low = 0;
    int step = 0;
    bool fades = false;
};
XmSample MakeXmSawtooth(const XmSawtooth& shape, int volume);

struct XmInstrument {
    std::string name;
    std::vector<XmSample> samples;  // 0 samples: an instrument that cannot play
    // (tick, 0..64) points, at most 12
    std::vector<std::pair<std::uint16_t, std::uint16_t>> volumeEnvelope;
    int volumeSustainPoint = -1;  // -1: none
    std::uint16_t fadeout = 0;
};

struct XmModule {
    std::string name;
    int channels = 8;  // even, 2 to 32
    int speed = 6;     // ticks per row
    int bpm = 125;     // tempo
    int restartPosition = 0;
    bool linearFrequencies = true;
    std::vector<std::uint8_t> orders;  // pattern index per order position
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;  // instrument 1 is instruments[0]
};

// Whether the records make a module within FT2's limits: even channel count 2 to 32, 1 to 256
// orders naming existing patterns, 1 to 256 patterns of 1 to 256 rows with rows x channels cells,
// at most 128 instruments of at most 16 samples and 12 envelope points, speed 1 to 31, tempo 32
// to 255. On failure says why in *error. WriteXmFile checks with it before writing.
bool CheckXmModule(const XmModule& module, std::string* error);

// The bytes of the module file; deterministic for the same records. Records outside the limits
// above are cut to fit (missing cells are empty), so the bytes are always well-formed.
std::vector<std::uint8_t> SerializeXm(const XmModule& module);

// Writes the module to path, replacing it whole. On failure returns false with a message in
// *error and leaves no partial file behind.
bool WriteXmFile(const XmModule& module, const std::string& path, std::string* error);
