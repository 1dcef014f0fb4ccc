// The default track's arrangement: chords, rhythms and melodies as data, laid out into patterns
// section by section. Everything is in A minor on a grid of sixteenths, four bars per pattern.
#include "track/default_track.h"

#include <array>
#include <cstring>

namespace {

constexpr int kRowsPerBar = 16;
constexpr int kBarsPerPattern = 4;

// A note number from its tracker name, "C-4" or "F#3": 1 is C-0, 49 is C-4.
constexpr int Note(const char* name) {
    constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    int semitone = kSemitones[name[0] - 'A'];
    if (name[1] == '#') {
        semitone += 1;
    }
    return (name[2] - '0') * 12 + semitone + 1;
}

// A digit of a rhythm string as a volume: '1' is soft, '9' is full (64).
int VolumeFromDigit(char digit) {
    return ((digit - '0') * 64 + 4) / 9;
}

// ---- Harmony -------------------------------------------------------------------------------

struct Chord {
    int bass;     // root, in the bass octave
    int pad[2];   // the swell's two voices
    int stab[3];  // the stab's voicing
    int arp[4];   // chord tones upward: root, third, fifth, octave
};

const Chord kAm = {Note("A-1"),
                   {Note("A-3"), Note("E-4")},
                   {Note("A-3"), Note("C-4"), Note("E-4")},
                   {Note("A-4"), Note("C-5"), Note("E-5"), Note("A-5")}};
const Chord kF = {Note("F-1"),
                  {Note("F-3"), Note("C-4")},
                  {Note("A-3"), Note("C-4"), Note("F-4")},
                  {Note("F-4"), Note("A-4"), Note("C-5"), Note("F-5")}};
const Chord kC = {Note("C-2"),
                  {Note("G-3"), Note("E-4")},
                  {Note("G-3"), Note("C-4"), Note("E-4")},
                  {Note("G-4"), Note("C-5"), Note("E-5"), Note("G-5")}};
const Chord kG = {Note("G-1"),
                  {Note("G-3"), Note("D-4")},
                  {Note("G-3"), Note("B-3"), Note("D-4")},
                  {Note("G-4"), Note("B-4"), Note("D-5"), Note("G-5")}};
const Chord kEm = {Note("E-1"),
                   {Note("E-3"), Note("B-3")},
                   {Note("G-3"), Note("B-3"), Note("E-4")},
                   {Note("E-4"), Note("G-4"), Note("B-4"), Note("E-5")}};

using Progression = std::array<const Chord*, kBarsPerPattern>;
const Progression kVerse = {&kAm, &kF, &kC, &kG};
const Progression kBridge = {&kF, &kG, &kEm, &kAm};
const Progression kLastChord = {&kAm, &kAm, &kAm, &kAm};

// ---- Rhythms, one bar of sixteenths each ----------------------------------------------------
// '.' is a rest; 'x' a hit at the sample's own volume; a digit a hit at that volume.

constexpr const char* kKickBar = "x...x...x...x...";
constexpr const char* kSnareBar = "....x.......x...";
constexpr const char* kSnareRollBar = "....x...5.6.7789";  // the last bar before a new section
constexpr const char* kHatsOffbeat = "..x...x...x...x.";
constexpr const char* kHatsSixteenths = "4494449444944494";
constexpr const char* kStabBar = "x.....x.....x...";

// Bass: 'r' root, 'o' octave above, '.' rest; each note rings until the next.
constexpr const char* kBassDrive = "r.r.o.r.r.r.o.r.";
constexpr const char* kBassSparse = "r.......r.....o.";

// Arpeggios: a digit picks the chord tone (0 root to 3 octave).
constexpr const char* kPluckBar = "0123212301232321";
constexpr const char* kGlassEighths = "0.2.1.3.0.2.1.2.";
constexpr const char* kGlassQuarters = "0...2...1...3...";
constexpr const char* kBlipBar = "...3.....2..1...";  // an octave above the arpeggio

// Accents, two per bar, whose volumes the show reads: the bloom's reach, the star's spread.
constexpr int kBellRows[2] = {0, 8};
constexpr int kBellVolumes[kBarsPerPattern][2] = {{64, 30}, {46, 22}, {58, 36}, {38, 54}};
constexpr int kZapRows[2] = {0, 10};
constexpr int kZapVolumes[kBarsPerPattern][2] = {{64, 26}, {40, 18}, {56, 30}, {34, 60}};

// ---- Melodies, four bars of sixteen cells: a note name, "..." to hold, "===" to release ------

using Phrase = std::array<const char*, kBarsPerPattern>;
const Phrase kLeadVerse1 = {
    "E-5 ... ... ... ... ... D-5 ... C-5 ... ... ... D-5 ... E-5 ...",
    "C-5 ... ... ... ... ... ... ... A-4 ... ... ... C-5 ... ... ===",
    "G-5 ... ... ... E-5 ... ... ... D-5 ... C-5 ... ... ... D-5 ...",
    "D-5 ... ... ... ... ... ... ... B-4 ... ... ... ... ... === ...",
};
const Phrase kLeadVerse2 = {
    "A-5 ... ... ... G-5 ... E-5 ... ... ... D-5 ... E-5 ... ... ...",
    "F-5 ... ... ... E-5 ... C-5 ... ... ... ... ... A-4 ... ... ===",
    "E-5 ... ... ... G-5 ... ... ... E-5 ... D-5 ... C-5 ... ... ...",
    "B-4 ... ... ... D-5 ... ... ... G-5 ... ... ... ... ... === ...",
};
const Phrase kLeadBridge = {
    "A-4 ... C-5 ... F-5 ... ... ... E-5 ... ... ... C-5 ... ... ...",
    "D-5 ... ... ... B-4 ... ... ... D-5 ... G-5 ... ... ... ... ...",
    "E-5 ... ... ... B-4 ... ... ... G-4 ... ... ... B-4 ... ... ...",
    "A-4 ... ... ... ... ... ... ... ... ... ... ... === ... ... ...",
};

// ---- Channels --------------------------------------------------------------------------------

constexpr int kChannelKick = 0;
constexpr int kChannelSnare = 1;
constexpr int kChannelHats = 2;
constexpr int kChannelBass = 3;
constexpr int kChannelStab = 4;  // three channels, one per voice
constexpr int kChannelPluck = 7;
constexpr int kChannelGlass = 8;
constexpr int kChannelPad = 9;  // two channels
constexpr int kChannelBell = 11;
constexpr int kChannelZap = 12;
constexpr int kChannelBlip = 13;
constexpr int kChannelLead = 14;
constexpr int kChannelCrash = 15;

// ---- Patterns --------------------------------------------------------------------------------

// What one pattern plays: for each part, 0 for silence or the variant named beside it.
struct PatternPlan {
    const Progression* chords;
    int bars = kBarsPerPattern;
    int pad = 0;    // 1 a swell per bar, 2 one long last swell
    int kick = 0;   // 1 four on the floor
    int bass = 0;   // 1 driving eighths, 2 sparse, 3 one last root
    int hats = 0;   // 1 offbeat eighths, 2 sixteenths
    int snare = 0;  // 1 backbeat, 2 backbeat with a roll in the last bar
    int stabs = 0;  // 1 three stabs per bar
    int pluck = 0;  // 1 sixteenth arpeggio
    int glass = 0;  // 1 eighth arpeggio, 2 quarters
    int bell = 0;   // 1 two accents per bar, 2 one last accent
    int zap = 0;    // 1 two accents per bar
    int blips = 0;  // 1 syncopated blips
    const Phrase* lead = nullptr;
    int crash = 0;  // 1 a crash on the first row
    bool operator==(const PatternPlan&) const = default;
};

void PutNote(XmPattern& pattern, int row, int channel, int note, int instrument, int volume = -1) {
    XmCell& cell = XmCellAt(pattern, kTrackChannels, row, channel);
    cell.note = static_cast<std::uint8_t>(note);
    cell.instrument = static_cast<std::uint8_t>(instrument);
    cell.volume = volume < 0 ? 0 : static_cast<std::uint8_t>(0x10 + volume);
}

void PutKeyOff(XmPattern& pattern, int row, int channel) {
    XmCellAt(pattern, kTrackChannels, row, channel).note = kXmKeyOff;
}

// One bar of a rhythm string on one channel, each hit playing the given note.
void PutRhythm(XmPattern& pattern, int firstRow, const char* rhythm, int channel, int note,
               int instrument) {
    for (int i = 0; i < kRowsPerBar; ++i) {
        const char c = rhythm[i];
        if (c == 'x') {
            PutNote(pattern, firstRow + i, channel, note, instrument);
        } else if (c >= '1' && c <= '9') {
            PutNote(pattern, firstRow + i, channel, note, instrument, VolumeFromDigit(c));
        }
    }
}

// One bar of an arpeggio string: each digit plays that chord tone, shifted by octaves.
void PutArpeggio(XmPattern& pattern, int firstRow, const char* tones, const Chord& chord,
                 int octaves, int channel, int instrument, int offBeatVolume) {
    for (int i = 0; i < kRowsPerBar; ++i) {
        const char c = tones[i];
        if (c >= '0' && c <= '3') {
            const int note = chord.arp[c - '0'] + 12 * octaves;
            PutNote(pattern, firstRow + i, channel, note, instrument,
                    i % 4 == 0 ? -1 : offBeatVolume);
        }
    }
}

void PutBass(XmPattern& pattern, int firstRow, const char* line, const Chord& chord) {
    for (int i = 0; i < kRowsPerBar; ++i) {
        if (line[i] == 'r') {
            PutNote(pattern, firstRow + i, kChannelBass, chord.bass, kTrackBass);
        } else if (line[i] == 'o') {
            PutNote(pattern, firstRow + i, kChannelBass, chord.bass + 12, kTrackBass);
        }
    }
}

// One bar of a melody: sixteen cells of three characters separated by spaces.
void PutMelody(XmPattern& pattern, int firstRow, const char* bar, int channel, int instrument) {
    for (int i = 0; i < kRowsPerBar; ++i) {
        const char* cell = bar + 4 * i;
        if (std::strncmp(cell, "===", 3) == 0) {
            PutKeyOff(pattern, firstRow + i, channel);
        } else if (cell[0] != '.') {
            const char name[4] = {cell[0], cell[1], cell[2], 0};
            PutNote(pattern, firstRow + i, channel, Note(name), instrument);
        }
    }
}

XmPattern BuildPattern(const PatternPlan& plan) {
    XmPattern pattern = MakeXmPattern(plan.bars * kRowsPerBar, kTrackChannels);
    if (plan.crash == 1) {
        PutNote(pattern, 0, kChannelCrash, Note("C-4"), kTrackCrash);
    }
    for (int bar = 0; bar < plan.bars; ++bar) {
        const Chord& chord = *(*plan.chords)[bar];
        const int row = bar * kRowsPerBar;
        const bool lastBar = bar == plan.bars - 1;

        if (plan.pad == 1 || (plan.pad == 2 && bar == 0)) {
            for (int v = 0; v < 2; ++v) {
                PutNote(pattern, row, kChannelPad + v, chord.pad[v], kTrackPad);
            }
        }
        if (plan.pad == 1 || (plan.pad == 2 && bar == 1)) {
            // Released early enough that the swell has died before the next one starts.
            const int offRow = plan.pad == 1 ? row + 10 : row;
            PutKeyOff(pattern, offRow, kChannelPad);
            PutKeyOff(pattern, offRow, kChannelPad + 1);
        }
        if (plan.kick == 1) {
            PutRhythm(pattern, row, kKickBar, kChannelKick, Note("C-4"), kTrackKick);
        }
        if (plan.snare != 0) {
            const bool roll = plan.snare == 2 && lastBar;
            PutRhythm(pattern, row, roll ? kSnareRollBar : kSnareBar, kChannelSnare, Note("C-4"),
                      kTrackSnare);
        }
        if (plan.hats != 0) {
            PutRhythm(pattern, row, plan.hats == 1 ? kHatsOffbeat : kHatsSixteenths, kChannelHats,
                      Note("C-4"), kTrackHats);
        }
        if (plan.bass == 1 || plan.bass == 2) {
            PutBass(pattern, row, plan.bass == 1 ? kBassDrive : kBassSparse, chord);
        } else if (plan.bass == 3 && bar == 0) {
            PutNote(pattern, row, kChannelBass, chord.bass, kTrackBass);
        }
        if (plan.stabs == 1) {
            for (int v = 0; v < 3; ++v) {
                PutRhythm(pattern, row, kStabBar, kChannelStab + v, chord.stab[v], kTrackChords);
            }
        }
        if (plan.pluck == 1) {
            PutArpeggio(pattern, row, kPluckBar, chord, 0, kChannelPluck, kTrackPluck, 40);
        }
        if (plan.glass != 0) {
            PutArpeggio(pattern, row, plan.glass == 1 ? kGlassEighths : kGlassQuarters, chord, -1,
                        kChannelGlass, kTrackGlass, 44);
        }
        if (plan.blips == 1) {
            PutArpeggio(pattern, row, kBlipBar, chord, 1, kChannelBlip, kTrackBlip, -1);
        }
        if (plan.bell == 1) {
            for (int k = 0; k < 2; ++k) {
                PutNote(pattern, row + kBellRows[k], kChannelBell, chord.arp[2 - k], kTrackBell,
                        kBellVolumes[bar][k]);
            }
        } else if (plan.bell == 2 && bar == 0) {
            PutNote(pattern, row, kChannelBell, chord.arp[0], kTrackBell, 64);
        }
        if (plan.zap == 1) {
            for (int k = 0; k < 2; ++k) {
                PutNote(pattern, row + kZapRows[k], kChannelZap, chord.pad[0], kTrackZap,
                        kZapVolumes[bar][k]);
            }
        }
        if (plan.lead != nullptr) {
            PutMelody(pattern, row, (*plan.lead)[bar], kChannelLead, kTrackLead);
        }
    }
    return pattern;
}

// ---- Arrangement -----------------------------------------------------------------------------

struct OrderPlan {
    const char* section;
    TrackPhase phase;
    PatternPlan pattern;
};

// The build-up adds one effect instrument per section (the comment names it); the bridge sections
// thin the drums out so that the new arpeggio and the accents stand alone.
std::vector<OrderPlan> Arrangement() {
    PatternPlan dawn{&kVerse};
    dawn.pad = 1;  // + pad: circle fractal
    dawn.crash = 1;
    PatternPlan pulse = dawn;
    pulse.crash = 0;
    pulse.kick = 1;  // + kick: spiral
    PatternPlan bass = pulse;
    bass.bass = 1;  // + bass: snake
    PatternPlan hats = bass;
    hats.hats = 1;  // + hats: sparks
    PatternPlan backbeat = hats;
    backbeat.snare = 1;  // + snare: lightning
    PatternPlan chords = backbeat;
    chords.stabs = 1;  // + chord stabs: star rings
    chords.crash = 1;
    PatternPlan risers = chords;
    risers.crash = 0;
    risers.pluck = 1;  // + pluck: risers
    PatternPlan blips = risers;
    blips.blips = 1;  // + blips: crosshair
    blips.snare = 2;

    PatternPlan chains{&kBridge};
    chains.pad = 1;
    chains.bass = 2;
    chains.glass = 1;  // + glass: mirror chains
    chains.crash = 1;
    PatternPlan bloom = chains;
    bloom.crash = 0;
    bloom.bell = 1;  // + bell: bloom
    PatternPlan star{&kVerse};
    star.pad = 1;
    star.kick = 1;
    star.bass = 1;
    star.hats = 1;
    star.snare = 2;
    star.pluck = 1;
    star.glass = 1;
    star.bell = 1;
    star.zap = 1;  // + zap: mirror star

    PatternPlan together1 = star;
    together1.hats = 2;
    together1.snare = 1;
    together1.stabs = 1;
    together1.blips = 1;
    together1.lead = &kLeadVerse1;
    together1.crash = 1;
    PatternPlan together2 = together1;
    together2.lead = &kLeadVerse2;
    together2.crash = 0;
    PatternPlan together3 = together1;
    together3.chords = &kBridge;
    together3.lead = &kLeadBridge;
    together3.crash = 0;
    PatternPlan together5 = together2;
    together5.snare = 2;

    PatternPlan outro1{&kVerse};
    outro1.pad = 1;
    outro1.bass = 2;
    outro1.hats = 1;
    outro1.pluck = 1;
    outro1.glass = 1;
    outro1.bell = 1;
    outro1.crash = 1;
    PatternPlan outro2{&kVerse};
    outro2.pad = 1;
    outro2.bass = 2;
    outro2.glass = 2;
    outro2.bell = 1;
    PatternPlan last{&kLastChord};
    last.bars = 2;  // the last chord and its ring-out; the module ends after it
    last.pad = 2;
    last.bass = 3;
    last.bell = 2;
    last.crash = 1;

    using P = TrackPhase;
    return {
        {"dawn", P::kEntry, dawn},
        {"pulse", P::kEntry, pulse},
        {"bass", P::kEntry, bass},
        {"hats", P::kEntry, hats},
        {"backbeat", P::kEntry, backbeat},
        {"chords", P::kEntry, chords},
        {"risers", P::kEntry, risers},
        {"blips", P::kEntry, blips},
        {"chains", P::kEntry, chains},
        {"bloom", P::kEntry, bloom},
        {"star", P::kEntry, star},
        {"together", P::kTogether, together1},
        {"together", P::kTogether, together2},
        {"together", P::kTogether, together3},
        {"together", P::kTogether, together1},
        {"together", P::kTogether, together5},
        {"outro", P::kOutro, outro1},
        {"outro", P::kOutro, outro2},
        {"outro", P::kOutro, last},
    };
}

}  // namespace

const std::vector<TrackSection>& TrackSections() {
    static const std::vector<TrackSection> sections = [] {
        std::vector<TrackSection> list;
        const std::vector<OrderPlan> orders = Arrangement();
        for (int i = 0; i < static_cast<int>(orders.size()); ++i) {
            if (list.empty() || std::strcmp(list.back().name, orders[i].section) != 0) {
                list.push_back({orders[i].section, orders[i].phase, i, 0});
            }
            list.back().orderCount += 1;
        }
        return list;
    }();
    return sections;
}

XmModule BuildDefaultTrack() {
    XmModule module;
    module.name = "linebeat";
    module.channels = kTrackChannels;
    module.speed = kTrackSpeed;
    module.bpm = kTrackBpm;
    module.restartPosition = 0;
    module.linearFrequencies = true;
    module.instruments = BuildTrackInstruments();

    // Orders that play the same plan share its pattern.
    std::vector<PatternPlan> built;
    for (const OrderPlan& order : Arrangement()) {
        std::size_t index = 0;
        while (index < built.size() && !(built[index] == order.pattern)) {
            ++index;
        }
        if (index == built.size()) {
            built.push_back(order.pattern);
            module.patterns.push_back(BuildPattern(order.pattern));
        }
        module.orders.push_back(static_cast<std::uint8_t>(index));
    }
    return module;
}
